// Covers: update/UpdateController.cpp, update/WarningContext.cpp, link/PortSharing.cpp, sim/VirtualMidiBus.cpp
#include "WorkflowFixture.h"

namespace corvane::test
{
namespace
{
// Presses UPDATE on a controller joined to a virtual module while other programs sit on MIDI ports
// of the virtual bus, and checks what is reported and what reaches the module. Programs that
// merely share the module's ports are reported through the outcomes object, and the press starts
// nothing until they leave or the user allows them. A program that holds a module port exclusively
// is met earlier, while the module is being searched for, and ends up in a report of the view.
constexpr int kp300 = 0;

struct PortLog : UpdateOutcomes
{
    // One entry per report, so its size tells how many presses were stopped by other programs.
    std::vector<PortUsers> seen;
    void otherProgramsOnPorts (const PortUsers& users) override { seen.push_back (users); }
};

// A device that takes whatever it is sent and says nothing.
struct QuietDevice : VirtualMidiDevice
{
    // With no answer to any query, this device can never be taken for a module; it just adds ports
    // to the bus.
    void receiveFromHost (int, const uint8_t*, size_t) override {}
};
} // namespace

class SharedPort : public WorkflowFixture
{
public:
    // Connected, the version read and an image of 256 KiB accepted: UPDATE can be pressed.
    void readyToUpdate()
    {
        // The module and its driver file are in place before the controller starts, and settle
        // lets the connection finish before a model and file are chosen.
        addModule (preset ("qzt242"));
        writeDriver ("fit.bin", moduleConfig.driver);
        makeController().setOutcomes (&log);
        controller->start();
        settle();
        image = writeImage ("Kp300_update.bin", ImageSpec { 0x40000 });
        controller->selectModel (kp300);
        ASSERT_EQ (controller->chooseFirmwareFile (image).verdict, FileChoice::Verdict::accepted);
    }

    PortLog log;
    juce::File image;
};

TEST_F (SharedPort, UpdateStartsNothingWhileAnotherProgramIsOnTheModulesPortsAndGoesOnOnceAllowedOrGone)
{
    struct Case
    {
        const char* what;
        // Directions are those of the other program: one that listens to what the module sends
        // connects to an input, one that sends to the module connects to an output.
        std::vector<std::pair<PortDirection, const char*>> connections;
        // Each program is expected once, in the order of connecting, even when it is on both
        // ports, as Monitor is in the last case.
        juce::StringArray named;
        bool allowInsteadOfLeaving; // the user goes on; otherwise the programs leave
    };
    const Case cases[] = {
        { "a monitor on the module's output", { { PortDirection::input, "aseqdump" } }, { "aseqdump" }, false },
        { "a clock sender on its input", { { PortDirection::output, "Sequencer" } }, { "Sequencer" }, true },
        { "two programs, one on both", { { PortDirection::input, "Monitor" }, { PortDirection::output, "Monitor" }, { PortDirection::output, "Clock" } },
          { "Monitor", "Clock" }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startAfresh();
        // Emptied in place: the controller is handed the address of this same object in
        // readyToUpdate.
        log = PortLog();
        readyToUpdate();
        for (const auto& [direction, program] : c.connections)
            ASSERT_TRUE (bus.connectOtherProgram (direction, module->portName(), program));

        // Connecting may already have uploaded a driver, so the check below compares with this
        // count instead of zero.
        const auto uploads = module->framesSeen (modulewire::HostFrame::driverUpload);
        controller->pressUpdate();
        ASSERT_EQ (log.seen.size(), 1u);
        EXPECT_EQ (log.seen[0].programs, c.named);
        EXPECT_FALSE (log.seen[0].held);
        // Gives anything the press might have queued time to reach the module before the frame
        // counts are checked.
        settle();
        EXPECT_EQ (controller->currentState(), WorkflowState::ready);
        EXPECT_EQ (module->framesSeen (modulewire::HostFrame::sectorErase), 0);
        EXPECT_EQ (module->framesSeen (modulewire::HostFrame::driverUpload), uploads); // nothing was sent
        EXPECT_TRUE (view.isEnabled (ViewControl::updateButton));

        // When allowed, the program stays connected during the update; otherwise every named
        // program is gone before the second press.
        if (c.allowInsteadOfLeaving)
            controller->allowOtherProgramsOnPorts();
        else
            for (const auto& program : c.named)
                bus.disconnectOtherProgram (program);
        controller->pressUpdate();
        // Still the one report of the first press: the second press adds none in either case.
        EXPECT_EQ (log.seen.size(), 1u);
        ASSERT_TRUE (controller->isUpdating());
        ASSERT_TRUE (settleUntil ([&] { return successShown(); }));
        EXPECT_TRUE (flashHolds (image, 0, 0, 0x40000));
    }
}

TEST_F (SharedPort, AllowingGoesForOnePressOnly)
{
    // Sequence: allow, a press that fails for want of a file, the file again, a second press. The
    // allowance must not last until that second press, which is therefore stopped and gives the
    // only report.
    readyToUpdate();
    ASSERT_TRUE (bus.connectOtherProgram (PortDirection::output, module->portName(), "Clock"));
    controller->allowOtherProgramsOnPorts();
    controller->selectModel (kp300); // forgets the file: this UPDATE only says so
    controller->pressUpdate();
    ASSERT_EQ (view.warnings.size(), 1u);
    ASSERT_EQ (controller->chooseFirmwareFile (image).verdict, FileChoice::Verdict::accepted);
    controller->pressUpdate();
    EXPECT_EQ (log.seen.size(), 1u);
    EXPECT_FALSE (controller->isUpdating());
}

TEST_F (SharedPort, AModulePortHeldByAnotherProgramEndsTheSearchAtOnceAndTheWarningSaysWhichAndWhy)
{
    // Lives outside the loop while each case attaches it anew, so it has to be detached at the end
    // of every pass.
    QuietDevice synth;
    struct Case
    {
        const char* what;
        PortDirection direction;
        const char* port; // held by "MidiMon"
        juce::String context; // of the warning; empty: no warning, the module connects
    };
    const Case cases[] = {
        { "the module's output", PortDirection::output, "QZTHK MIDI 1",
          "MIDI output \"QZTHK MIDI 1\" is held by another program (MidiMon), so the module cannot answer through it: "
          "close that program (or its MIDI connection) and start again" },
        { "the module's input", PortDirection::input, "QZTHK MIDI 1",
          "MIDI input \"QZTHK MIDI 1\" is held by another program (MidiMon), so the module cannot answer through it: "
          "close that program (or its MIDI connection) and start again" },
        { "another device's port", PortDirection::output, "Synth", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startAfresh();
        const auto synthId = bus.attachDevice (synth, { "Synth" }, { "Synth" });
        addModule (preset ("qzt242"));
        writeDriver ("fit.bin", moduleConfig.driver);
        // The last argument makes the program hold the port instead of sharing it, and this must
        // happen before connect tries the ports.
        ASSERT_TRUE (bus.connectOtherProgram (c.direction, c.port, "MidiMon", true));
        connect(); // no tick of the search timer
        // The hold on the Synth port must not disturb the search: the module still connects and
        // nothing is reported.
        if (c.context.isEmpty())
        {
            EXPECT_TRUE (view.reports.empty());
            EXPECT_EQ (controller->currentState(), WorkflowState::ready);
        }
        else
        {
            ASSERT_EQ (view.reports.size(), 1u);
            EXPECT_EQ (view.reports[0].title, "No module detected");
            EXPECT_EQ (view.reports[0].context, c.context);
            // Not even one query went out, also when just one of the module's two directions is
            // held.
            EXPECT_EQ (module->framesSeen (modulewire::HostFrame::identifyQuery), 0);
        }
        bus.disconnectOtherProgram ("MidiMon");
        // The controller goes before the device is detached, so it never sees the ports of the
        // synth disappear.
        controller.reset();
        bus.detachDevice (synthId);
    }
}

} // namespace corvane::test
