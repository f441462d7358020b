// Covers: update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/ModuleWire.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// Whole runs: the workflow, the device link and the virtual module on one bus, each
// update ending with the virtual flash compared with the image byte for byte.
#include "WorkflowFixture.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace corvane::test
{
namespace
{
constexpr int kp300Index = 0;

// Byte addresses of the host's frames of one kind in a wire trace, in order.
std::vector<uint32_t> addressesOf (modulewire::HostFrame kind, const std::string& trace)
{
    std::vector<uint32_t> addresses;
    std::istringstream lines (trace);
    for (std::string line; std::getline (lines, line);)
    {
        if (line.rfind ("> ", 0) != 0)
            continue;
        std::vector<uint8_t> bytes;
        for (size_t at = 2; at + 1 < line.size(); at += 3)
            bytes.push_back ((uint8_t) std::stoul (line.substr (at, 2), nullptr, 16));
        const auto frame = modulewire::decode (bytes.data(), bytes.size());
        if (frame.kind == kind)
            addresses.push_back (frame.byteAddress);
    }
    return addresses;
}

std::vector<uint32_t> writeAddresses (const std::string& trace)
{
    return addressesOf (modulewire::HostFrame::writeAddress, trace);
}

class WholeRun : public WorkflowFixture
{
public:
    // The module of `presetName` with its fitting driver, the support files, a
    // connection and the version read.
    void connectTo (const char* presetName, std::vector<ModuleFault> faults = {})
    {
        addModule (preset (presetName, std::move (faults)));
        writeDriver ("fit.bin", moduleConfig.driver);
        writeAllSupportFiles();
        connect();
    }

    // Chooses an image named for "Kp300" and presses UPDATE; runs until nothing moves.
    juce::File update (ImageSpec spec)
    {
        const auto image = writeImage ("Kp300_test.bin", spec);
        controller->selectModel (kp300Index);
        controller->chooseFirmwareFile (image);
        EXPECT_TRUE (view.isEnabled (ViewControl::updateButton));
        controller->pressUpdate();
        settle();
        return image;
    }

    void expectUpdated (const juce::File& image)
    {
        EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
        EXPECT_TRUE (flashHolds (image, 0, 0, image.getSize()));
        EXPECT_TRUE (successShown());
        EXPECT_TRUE (controller->isQuitOnKey());
    }
};

TEST_F (WholeRun, ConnectionSkipsOtherFilesAndShowsTheModuleVersion)
{
    addModule (preset ("qzt242"));
    drivers().getChildFile ("a_notes.txt").replaceWithText ("not a driver");
    writeDriver ("b_other.bin", otherDriver (moduleConfig));
    const auto fitting = writeDriver ("c_fit.bin", moduleConfig.driver);

    connect();

    EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
    EXPECT_EQ (view.text (ViewLabel::status), "QZT connected!");
    EXPECT_EQ (view.text (ViewLabel::devVersionLabel), "Dev Ver:");
    EXPECT_EQ (view.text (ViewLabel::devVersionValue), "V1.00");
    EXPECT_TRUE (view.isEnabled (ViewControl::updateButton));
    EXPECT_TRUE (view.isVisible (ViewControl::browseButton));
    EXPECT_EQ (controller->getConnectPhase(), ConnectPhase::versionRead);
    EXPECT_EQ (controller->driver().path, fitting.getFullPathName());
    EXPECT_EQ (module->framesSeen (modulewire::HostFrame::command05), 2); // the other driver, then the fitting one
    EXPECT_FALSE (platform.screenSaverEnabled);
}

// The small-image route treats the first 256 KiB of the image only: the flash from
// byte 0x40000 on is neither erased nor written, whatever the image holds there.
TEST_F (WholeRun, SmallImageRouteLeavesTheFlashFrom0x40000Alone)
{
    connectTo ("qzt242");
    const std::vector<uint8_t> factory (0x1000, 0x5A); // what the module kept at 0x40000
    module->loadFlash (0x40000, factory.data(), factory.size());
    std::ostringstream trace;
    bus.setTrace (trace);
    const auto image = update (ImageSpec { 0x60000 });
    bus.clearTrace();

    EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
    EXPECT_TRUE (successShown());
    EXPECT_TRUE (flashHolds (image, 0, 0, 0x40000));
    EXPECT_EQ (module->readFlash (0x40000, factory.size()), factory);
    EXPECT_EQ (module->highestWrittenEnd(), 0x40000u);
    EXPECT_EQ (writeAddresses (trace.str()), (std::vector<uint32_t> { 0, 0x20000 }));
    const auto erased = addressesOf (modulewire::HostFrame::sectorErase, trace.str());
    ASSERT_FALSE (erased.empty());
    EXPECT_LT (*std::max_element (erased.begin(), erased.end()), 0x40000u);
    EXPECT_EQ (module->supportProgramRuns(), 0);
}

TEST_F (WholeRun, ImageOneByteOverTheSmallLimitTakesTheChipRoute)
{
    connectTo ("qzt242");
    ImageSpec spec;
    spec.size = 0x60001;
    const auto image = update (spec);
    expectUpdated (image);
    EXPECT_EQ (module->supportProgramRuns(), 1);
    EXPECT_EQ (module->lastSupportBank(), 0);
}

// Each chip route needs only its own support program: the others are left out.
TEST_F (WholeRun, ChipRoutesUseTheirOwnSupportProgram)
{
    struct Case
    {
        const char* preset;
        const char* supportProgram;
        const char* flashProgram;
    };
    const Case cases[] = {
        { "qzt242", "Special202.bin", "flashpgm.bin" },
        { "qzt242-kp3800", "Special202_3800.bin", "flashpgm.bin" },
        { "qzt205", "Special.bin", "boot2.bin" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        startAfresh();

        addModule (preset (c.preset));
        writeDriver ("fit.bin", moduleConfig.driver);
        writeSupportProgram (c.supportProgram);
        writeFlashProgram (c.flashProgram);
        connect();

        std::ostringstream trace;
        bus.setTrace (trace);
        ImageSpec spec;
        spec.size = 0x150000; // ascending blocks from 0x60000 up to a partial last one
        spec.seed = 7;
        const auto image = update (spec);
        bus.clearTrace();
        expectUpdated (image);
        EXPECT_EQ (module->supportProgramRuns(), 1); // the route's own: only that one is in QzDoc/

        // On the wire: the support program's 64 KiB, the zero fills over the marker
        // places, then the blocks from 0x60000 up, the marker blocks, the boot block.
        std::vector<uint32_t> expected { 0x40000, 0xF000 };
        if (juce::String (c.preset) == "qzt205")
            expected.push_back (0x3F000);
        for (uint32_t b = 0x60000; b < 0x150000; b += 0x20000)
            expected.push_back (b);
        expected.insert (expected.end(), { 0x20000, 0, 0x40000 });
        EXPECT_EQ (writeAddresses (trace.str()), expected);
    }
}

TEST_F (WholeRun, FlashOfTwoHalvesTakesOnePassForA32MiBImage)
{
    connectTo ("s29gl");
    ImageSpec spec;
    spec.size = 0x2000000;
    const auto image = update (spec);
    expectUpdated (image);
    EXPECT_EQ (module->highestWrittenEnd(), 0x2000000u);
}

TEST_F (WholeRun, FlashOfTwoHalvesTakesTwoPassesForA64MiBImage)
{
    connectTo ("s29gl");
    ImageSpec spec;
    spec.size = 0x4000000;
    const auto image = update (spec);
    EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
    EXPECT_TRUE (flashHolds (image, 0, 0, 0x2000000));
    EXPECT_TRUE (flashHolds (image, 0x8000000, 0x2000000, 0x2000000));
    EXPECT_TRUE (successShown());
}

TEST_F (WholeRun, FlashOfTwoHalvesTakesOnePassForAnImageShorterThanOneHalf)
{
    connectTo ("s29gl");
    ImageSpec spec;
    spec.size = 0x1000000;
    expectUpdated (update (spec));
    EXPECT_EQ (module->highestWrittenEnd(), 0x1000000u);
}

// The success text must never stand over a flash that holds only part of the image.
TEST_F (WholeRun, ImageLargerThanTheFlashIsRefusedBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* preset;
        int64_t size;
    };
    const Case cases[] = {
        { "qzt242", 0x1000001 },  // one byte over its 16 MiB
        { "s29gl", 0x4000001 },   // one byte over both halves
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        startAfresh();
        connectTo (c.preset);

        ImageSpec spec;
        spec.size = c.size;
        update (spec);
        ASSERT_EQ (view.warnings.size(), 1u);
        EXPECT_EQ (view.warnings[0].text, "lash driver has error1,please contact with engineer!");
        EXPECT_EQ (view.quits, 1);
        EXPECT_EQ (module->highestWrittenEnd(), 0u);
        EXPECT_EQ (module->framesSeen (modulewire::HostFrame::sectorErase), 0);
        work.getChildFile ("Kp300_test.bin").deleteFile();
    }
}

TEST_F (WholeRun, AfterTheSuccessTextAKeyQuits)
{
    connectTo ("qzt242");
    EXPECT_FALSE (controller->keyPressed());
    EXPECT_EQ (view.quits, 0);

    ImageSpec spec;
    spec.size = 0x30000;
    expectUpdated (update (spec));
    EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
    EXPECT_FALSE (view.isEnabled (ViewControl::browseButton));
    EXPECT_FALSE (view.isEnabled (ViewControl::modelBox));
    EXPECT_EQ (view.text (ViewLabel::notice),
               "Your firmware has been updated. Unplug your module, then switch it back on while holding + and -. "
               "You can now quit this app. ");
    EXPECT_FALSE (controller->keyPressed());
    EXPECT_EQ (view.quits, 1);
}

//==============================================================================
// Failures: each with its warning, and the quit or continue that belongs to it.
TEST_F (WholeRun, WithoutDriversFolderTheWarningNamesTheWorkingFolderAndQuits)
{
    addModule (preset ("qzt242"));
    drivers().deleteRecursively();
    connect();

    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].title, "warning");
    EXPECT_EQ (view.warnings[0].text, "Please put 'Drivers' and 'app' in the same directory " + work.getFullPathName());
    EXPECT_EQ (view.quits, 1);
    // The module may still answer the reset's scan, but nothing more is started.
    EXPECT_EQ (module->framesSeen (modulewire::HostFrame::driverUpload), 0);
    EXPECT_NE (view.text (ViewLabel::status), "QZT connected!");
}

TEST_F (WholeRun, NoSuitableDriverWarnsAndContinues)
{
    struct Case
    {
        const char* what;
        std::function<void (WholeRun&)> fill;
        juce::String (*text) (const WholeRun&);
    };
    const Case cases[] = {
        { "empty Drivers", [] (WholeRun&) {},
          [] (const WholeRun& t) { return "There is no suitable driver! " + t.drivers().getFullPathName(); } },
        { "only a text file and a capitalised extension",
          [] (WholeRun& t) {
              t.drivers().getChildFile ("a.txt").replaceWithText ("x");
              t.writeDriver ("b.BIN", t.moduleConfig.driver);
          },
          [] (const WholeRun&) { return juce::String ("There is no suitable driver or device!"); } },
        { "only a driver the module rejects", [] (WholeRun& t) { t.writeDriver ("a.bin", otherDriver (t.moduleConfig)); },
          [] (const WholeRun& t) { return "There is no suitable driver! " + t.drivers().getFullPathName(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startAfresh();
        addModule (preset ("qzt242"));
        c.fill (*this);
        connect();

        ASSERT_EQ (view.warnings.size(), 1u);
        EXPECT_EQ (view.warnings[0].title, "warning");
        EXPECT_EQ (view.warnings[0].text, c.text (*this));
        EXPECT_EQ (view.quits, 0);
        EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
    }
}

TEST_F (WholeRun, DriverThatDoesNotParseQuits)
{
    addModule (preset ("qzt242"));
    drivers().getChildFile ("a.bin").replaceWithText ("short");
    writeDriver ("b.bin", moduleConfig.driver);
    connect();

    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].text, "Flash driver has error2,please contact with engineer!");
    EXPECT_EQ (view.quits, 1);
    EXPECT_EQ (module->framesSeen (modulewire::HostFrame::driverUpload), 0);
}

TEST_F (WholeRun, MissingSupportProgramQuitsBeforeAnythingIsWritten)
{
    addModule (preset ("qzt242-kp3800"));
    writeDriver ("fit.bin", moduleConfig.driver);
    writeSupportProgram ("Special202.bin"); // present, but this flash needs the 3800 one
    writeFlashProgram ("flashpgm.bin");
    connect();

    ImageSpec spec;
    spec.size = 0x80000;
    update (spec);
    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].text, "Miss driver!");
    EXPECT_EQ (view.quits, 1);
    EXPECT_EQ (module->highestWrittenEnd(), 0u);
    EXPECT_FALSE (successShown());
}

TEST_F (WholeRun, CorruptedBlockStopsTheUpdate)
{
    connectTo ("qzt242", { { FaultKind::bitFlip, 3 } });
    ImageSpec spec;
    spec.size = 0x60000;
    update (spec);

    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].text, "There is somgthing wrong when writing!");
    EXPECT_EQ (view.quits, 1);
    EXPECT_FALSE (successShown());
    EXPECT_LE (module->highestWrittenEnd(), 0x20000u); // nothing after the first block
    EXPECT_EQ (controller->jobQueue().jobCount(), 0);
}

// A completion that comes while a block is still being read back (a stray or doubled
// event) must not let the verify compare the part read so far: the block's read-back
// holds less than the block, and the update stops instead of passing a corrupted block.
TEST_F (WholeRun, AReadBackShorterThanItsBlockIsNeverVerified)
{
    connectTo ("qzt242", { { FaultKind::bitFlip, 3 } });
    const auto image = writeImage ("Kp300_test.bin", ImageSpec { 0x40000 });
    controller->selectModel (kp300Index);
    controller->chooseFirmwareFile (image);
    controller->pressUpdate();
    ASSERT_TRUE (settleUntil ([&] { return controller->jobQueue().currentJob().type == jobReadToFile; }));
    controller->postMessage (new CCustomMessage (event::done));
    settle();

    EXPECT_FALSE (successShown());
    ASSERT_FALSE (view.warnings.empty());
    EXPECT_EQ (view.warnings[0].text, "There is somgthing wrong when writing!");
}

// The verify compares every byte: one flipped bit in the last byte of a 64 KiB chunk,
// of a 128 KiB block or of an image that ends inside a block stops the update. The
// small-image route programs its blocks in address order, 32 data blocks per block.
TEST_F (WholeRun, TheVerifyCatchesADifferenceInTheLastByteOfEachStretch)
{
    struct Case
    {
        const char* what;
        int64_t imageSize;
        int dataBlock, byteInBlock; // which block programmed takes the flipped bit, and where
        uint32_t flashByte;
    };
    const Case cases[] = {
        { "last byte of a 64 KiB chunk", 0x40000, 16, 4095, 0xFFFF },
        { "last byte of a 128 KiB block", 0x40000, 32, 4095, 0x1FFFF },
        { "last byte of an image ending inside a block", 0x31234, 32 + 18, 0x233, 0x31233 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startAfresh();
        connectTo ("qzt242", { { FaultKind::bitFlip, c.dataBlock, c.byteInBlock } });
        const auto image = update (ImageSpec { c.imageSize });

        ASSERT_EQ (view.warnings.size(), 1u);
        EXPECT_EQ (view.warnings[0].text, "There is somgthing wrong when writing!");
        EXPECT_EQ (view.quits, 1);
        EXPECT_FALSE (successShown());
        // The flip is where the case says: that byte alone differs from the image.
        ImageSpec spec { c.imageSize };
        EXPECT_EQ (module->flashByte (c.flashByte) ^ imageByteAt (spec, c.flashByte), 0x01);
        EXPECT_TRUE (flashHolds (image, 0, 0, c.flashByte));
        work.getChildFile ("Kp300_test.bin").deleteFile();
    }
}

TEST_F (WholeRun, SilentModuleEndsTheUpdateWithNoResponse)
{
    connectTo ("qzt242", { { FaultKind::silence, 150 } });
    ImageSpec spec;
    spec.size = 0x60000;
    update (spec);
    ASSERT_TRUE (view.warnings.empty());
    ticks (11 * 26 + 1); // a read survives ten time-outs of one block

    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].text, "Device has no response!");
    EXPECT_EQ (view.quits, 1);
    EXPECT_FALSE (successShown());
}

// The version read leaves the timer stopped; the update's first request must start it
// again, or a module that falls silent then would leave the window waiting for ever.
TEST_F (WholeRun, ModuleFallingSilentWhenTheUpdateStartsEndsWithNoResponse)
{
    connectTo ("qzt242");
    const int framesToConnect = module->framesSeenTotal();
    controller.reset();
    module.reset();
    view = RecorderView();
    connectTo ("qzt242", { { FaultKind::silence, framesToConnect + 1 } });
    ASSERT_TRUE (view.isEnabled (ViewControl::updateButton));

    update (ImageSpec { 0x30000 });
    ticks (25);
    EXPECT_TRUE (view.warnings.empty());
    ticks (1);
    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].text, "Device has no response!");
    EXPECT_EQ (view.quits, 1);
    EXPECT_FALSE (successShown());
    EXPECT_EQ (module->framesSeen (modulewire::HostFrame::sectorErase), 0);
}

TEST_F (WholeRun, RegularFirmwareModuleIsSwitchedAndTheProgramRestarts)
{
    addModule (preset ("regular-ping"));
    writeDriver ("fit.bin", moduleConfig.driver);
    connect();
    ticks (2); // the ping finds it, the second ping confirms it

    EXPECT_EQ (platform.relaunches, 1);
    EXPECT_EQ (view.quits, 1);
    EXPECT_TRUE (view.warnings.empty());
    EXPECT_EQ (module->mode(), VirtualModule::Mode::updater);
}

TEST_F (WholeRun, ImageThatCannotBeOpenedWhenTheUpdateStartsQuits)
{
    connectTo ("qzt242");
    const auto image = writeImage ("Kp300_gone.bin", ImageSpec { 0x40000 });
    controller->chooseFirmwareFile (image);
    controller->pressUpdate();
    image.deleteFile(); // after the button, before step 1 opens it
    settle();

    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].text, "There is somgthing wrong with the file3!");
    EXPECT_EQ (view.quits, 1);
    EXPECT_EQ (module->highestWrittenEnd(), 0u);
}

TEST_F (WholeRun, DriverOfNoKnownRouteStopsWithoutAWord)
{
    auto config = preset ("qzt242");
    config.driver.chipName = "QZT300";
    addModule (config);
    writeDriver ("fit.bin", moduleConfig.driver);
    connect();
    ASSERT_EQ (view.text (ViewLabel::devVersionValue), "V1.00");

    update (ImageSpec { 0x80000 });
    EXPECT_TRUE (view.warnings.empty());
    EXPECT_FALSE (successShown());
    EXPECT_EQ (view.quits, 0);
    EXPECT_EQ (module->highestWrittenEnd(), 0u);
    EXPECT_EQ (controller->updateStep(), UpdateStep::startRoute);
    EXPECT_FALSE (controller->link().timerActive()); // the module answered: no time-out follows
}

// The bus delivers on its own thread, as the operating system's MIDI does; the
// workflow still runs on the message thread only.
class WholeRunThreaded : public WorkflowFixture
{
public:
    WholeRunThreaded() : WorkflowFixture (VirtualMidiBus::Delivery::threaded) {}
};

TEST_F (WholeRunThreaded, SmallImageRoute)
{
    addModule (preset ("qzt242"));
    writeDriver ("fit.bin", moduleConfig.driver);
    makeController().start();
    ASSERT_TRUE (settleUntil ([this] { return view.isEnabled (ViewControl::updateButton) || ! view.warnings.empty(); }));
    ASSERT_EQ (view.text (ViewLabel::devVersionValue), "V1.00");

    const auto image = writeImage ("Kp300.bin", ImageSpec { 0x50000 });
    controller->chooseFirmwareFile (image);
    controller->pressUpdate();
    ASSERT_TRUE (settleUntil ([this] { return successShown() || ! view.warnings.empty(); }));
    EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
    EXPECT_TRUE (flashHolds (image, 0, 0, 0x40000));
    EXPECT_EQ (module->highestWrittenEnd(), 0x40000u);
}

} // namespace
} // namespace corvane::test
