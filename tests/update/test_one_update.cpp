// Covers: update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/Job.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// One update at a time: from the UPDATE press until its end, a file choice, a model
// change and another UPDATE change nothing, whichever phase the update is in.
#include "WorkflowFixture.h"

#include <unistd.h>

namespace corvane::test
{
namespace
{
constexpr int kp300Index = 0;
constexpr int kp800Index = 7;

struct Phase
{
    const char* name;
    std::function<bool (UpdateController&)> reached;
};

bool running (UpdateController& c, int32_t type) { return c.jobQueue().currentJob().type == type; }

// Split flash: an erase-only pass, a write pass that reads back each block, then a
// second erase and write for the image's part beyond the first half.
const std::vector<Phase> phases = {
    { "erase", [] (UpdateController& c) { return running (c, jobEraseRegion); } },
    { "write", [] (UpdateController& c) { return running (c, jobWriteFileRegion); } },
    { "read-back", [] (UpdateController& c) { return running (c, jobReadToFile); } },
    // The second pass writes into bank 0x400, flash byte 0x8000000 on.
    { "second pass", [] (UpdateController& c) { return running (c, jobWriteFileRegion) && c.jobQueue().currentJob().bank() == 0x400; } },
};
} // namespace

class OneUpdate : public WorkflowFixture
{
public:
    juce::File otherImage, wrongName;
};

TEST_F (OneUpdate, ChoicesAndUpdateDuringARunningUpdateChangeNothing)
{
    struct Case
    {
        const char* what;
        std::function<void (OneUpdate&)> act;
    };
    const Case cases[] = {
        { "an accepted file choice", [] (OneUpdate& t) { t.controller->chooseFirmwareFile (t.otherImage); } },
        { "a rejected file choice", [] (OneUpdate& t) { t.controller->chooseFirmwareFile (t.wrongName); } },
        { "a model change", [] (OneUpdate& t) { t.controller->selectModel (kp800Index); } },
        { "UPDATE", [] (OneUpdate& t) { t.controller->pressUpdate(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startAfresh();
        addModule (preset ("s29gl"));
        writeDriver ("fit.bin", moduleConfig.driver);
        connect();
        ImageSpec spec;
        spec.size = 0x2000000 + 0x40000; // a second pass of 256 KiB
        const auto image = writeImage ("Kp300_update.bin", spec);
        spec.seed = 7;
        otherImage = writeImage ("Kp300_other.bin", spec);
        wrongName = writeImage ("Zz_other.bin", spec);

        controller->selectModel (kp300Index);
        controller->chooseFirmwareFile (image);
        controller->pressUpdate();
        EXPECT_TRUE (controller->isUpdating());
        for (auto control : { ViewControl::browseButton, ViewControl::modelBox, ViewControl::updateButton })
            EXPECT_FALSE (view.isEnabled (control));

        for (const auto& phase : phases)
        {
            SCOPED_TRACE (phase.name);
            ASSERT_TRUE (settleUntil ([&] { return phase.reached (*controller); }));
            const auto jobs = controller->jobQueue().jobs().size();
            const auto next = controller->jobQueue().nextJobIndex();
            c.act (*this);
            pumpMessages(); // a second start would be a posted event
            EXPECT_EQ (controller->jobQueue().jobs().size(), jobs);
            EXPECT_EQ (controller->jobQueue().nextJobIndex(), next);
            EXPECT_EQ (controller->chosenImage().file(), image);
            EXPECT_EQ (controller->selectedModel(), kp300Index);
            EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
        }

        settle();
        EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
        EXPECT_TRUE (successShown());
        EXPECT_FALSE (controller->isUpdating());
        EXPECT_TRUE (flashHolds (image, 0, 0, 0x2000000));
        EXPECT_TRUE (flashHolds (image, 0x8000000, 0x2000000, 0x40000));
    }
}

// A warning that lets the program go on gives the controls back.
// From "Module Connected" until "Dev Ver:" the module takes its driver, then command 05,
// then answers the version read: a file choice, a model change and UPDATE meanwhile
// take nothing (no second request goes out, no queue is emptied), and the version
// still comes; an update from there runs as usual.
TEST_F (OneUpdate, ChoicesAndUpdateBeforeTheVersionIsReadChangeNothing)
{
    const Phase connectPhases[] = {
        { "driver upload", [] (UpdateController& c) { return running (c, jobLoadDriverFile); } },
        { "command 05", [] (UpdateController& c) { return running (c, jobSendCommand05); } },
        { "version read", [] (UpdateController& c) { return running (c, jobReadToFile); } },
    };
    struct Case
    {
        const char* what;
        std::function<void (OneUpdate&)> act;
    };
    const Case cases[] = {
        { "an accepted file and UPDATE", [] (OneUpdate& t) { t.controller->chooseFirmwareFile (t.otherImage); t.controller->pressUpdate(); } },
        { "a rejected file choice", [] (OneUpdate& t) { t.controller->chooseFirmwareFile (t.wrongName); } },
        { "a model change", [] (OneUpdate& t) { t.controller->selectModel (kp800Index); } },
    };

    for (const auto& phase : connectPhases)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (phase.name) + ", " + c.what);
            startAfresh();
            addModule (preset ("qzt242"));
            writeDriver ("fit.bin", moduleConfig.driver);
            const auto image = writeImage ("Kp300_V2.bin", ImageSpec { 0x40000 });
            otherImage = image;
            wrongName = writeImage ("Zz_other.bin", ImageSpec { 0x40000 });
            makeController().start();
            ASSERT_TRUE (settleUntil ([&] { return phase.reached (*controller); }));
            EXPECT_EQ (view.text (ViewLabel::devVersionLabel), "");

            c.act (*this);
            EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
            settle();
            EXPECT_TRUE (view.warnings.empty());
            EXPECT_FALSE (controller->isUpdating());
            EXPECT_EQ (view.text (ViewLabel::devVersionLabel), "Dev Ver:");
            EXPECT_EQ (module->highestWrittenEnd(), 0u);

            controller->selectModel (kp300Index);
            controller->chooseFirmwareFile (image);
            controller->pressUpdate();
            settle();
            EXPECT_TRUE (successShown());
            EXPECT_TRUE (flashHolds (image, 0, 0, 0x40000));
        }
}

TEST_F (OneUpdate, WarningThatLetsTheProgramGoOnEndsTheUpdateAndFreesTheControls)
{
    addModule (preset ("qzt242"));
    writeDriver ("fit.bin", moduleConfig.driver);
    connect();
    // An image of the full 192 MiB needs a driver of 0x600 sectors, which Drivers/ does
    // not hold: the update's driver search ends with its warning. The file is sparse.
    ImageSpec spec;
    spec.size = 0x40000;
    const auto image = writeImage ("Kp300_full.bin", spec);
    ASSERT_EQ (::truncate (image.getFullPathName().toRawUTF8(), 0xC000000), 0);
    controller->selectModel (kp300Index);
    controller->chooseFirmwareFile (image);
    controller->pressUpdate();
    EXPECT_TRUE (controller->isUpdating());
    settle();

    ASSERT_EQ (view.reports.size(), 1u);
    EXPECT_EQ (view.reports[0].code, event::noDriverLeft);
    EXPECT_FALSE (view.reports[0].endsProgram);
    EXPECT_FALSE (controller->isUpdating());
    EXPECT_TRUE (view.isEnabled (ViewControl::browseButton));
    EXPECT_TRUE (view.isEnabled (ViewControl::modelBox));
    EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
    EXPECT_EQ (module->highestWrittenEnd(), 0u);
}

} // namespace corvane::test
