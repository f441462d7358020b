#pragma once
#include "support/Presets.h"
// The workflow in a temporary working folder, on a virtual MIDI bus in manual
// delivery, with the link's timer driven by hand and a recorder as its view.
#include "support/RecorderView.h"
#include "sim/DemoFiles.h"
#include "support/OlderImage.h"
#include "support/RecordingPlatform.h"
#include "support/VirtualRig.h"
#include "update/UpdateController.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace corvane::test
{
class WorkflowFixture : public ::testing::Test, public VirtualRig
{
public:
    explicit WorkflowFixture (VirtualMidiBus::Delivery delivery = VirtualMidiBus::Delivery::manual)
        : VirtualRig ("corvane-update-", delivery)
    {
        drivers().createDirectory();
        doc().createDirectory();
    }

    ~WorkflowFixture() override { controller.reset(); }

    // No controller, no module, an empty screen and a working folder with nothing but
    // empty Drivers/ and QzDoc/: for a table of cases that each start a whole run anew.
    void startAfresh()
    {
        controller.reset();
        VirtualRig::startAfresh();
        view = RecorderView();
        drivers().createDirectory();
        doc().createDirectory();
    }

    juce::File drivers() const { return work.getChildFile ("Drivers"); }
    juce::File doc() const { return work.getChildFile ("QzDoc"); }

    static ModuleConfig preset (const char* name, std::vector<ModuleFault> faults = {})
    {
        return presetConfig (name, std::move (faults));
    }

    // The module holds an older image in all of its flash, as a module in use does.
    VirtualModule& addModule (ModuleConfig config)
    {
        moduleConfig = config;
        loadOlderImage (plugModule (std::move (config)));
        return *module;
    }

    UpdateController& makeController()
    {
        controller = std::make_unique<UpdateController> (work, bus, platform, view);
        controller->link().useManualTimer (true);
        controller->runWatch().useManual (true);
        return *controller;
    }

    // Up to n ticks of the link's timer, as the timer gives them: none while it is stopped.
    void ticks (int n)
    {
        for (int i = 0; i < n && ! controller->hasQuit() && controller->link().timerActive(); ++i)
        {
            controller->link().timerCallback();
            settle();
        }
    }

    juce::File writeDriver (const char* name, const DriverSpec& spec)
    {
        auto f = drivers().getChildFile (name);
        EXPECT_TRUE (writeDriverFile (f, spec));
        return f;
    }

    // A driver that does not describe the module's flash.
    static DriverSpec otherDriver (const ModuleConfig& config)
    {
        auto spec = config.driver;
        spec.chipName = "QZT999";
        return spec;
    }

    // A support program: the link uploads it like a driver, so it carries an erase
    // list, but not one of plausible sector sizes, so the module runs it as a program.
    void writeSupportProgram (const char* name)
    {
        juce::MemoryBlock bytes;
        const uint8_t head[16] = { 'S', 'U', 'P', 'P', 'O', 'R', 'T', 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        bytes.append (head, sizeof (head));
        const uint8_t list[8] = { 3, 0, 1, 0, 0, 0, 0, 0 }; // 1 × 3 KiB, then the zero word
        bytes.append (list, sizeof (list));
        for (int i = 0; i < 1000; ++i)
        {
            const auto b = (uint8_t) (i * 7 + 1);
            bytes.append (&b, 1);
        }
        EXPECT_TRUE (doc().getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // 64 KiB written at flash byte 0x40000 by the chip routes.
    void writeFlashProgram (const char* name)
    {
        ImageSpec spec;
        spec.size = 0x10000;
        spec.seed = 99;
        EXPECT_TRUE (writeImageFile (doc().getChildFile (name), spec));
    }

    void writeAllSupportFiles()
    {
        writeSupportProgram ("Special.bin");
        writeSupportProgram ("Special202.bin");
        writeSupportProgram ("Special202_3800.bin");
        writeFlashProgram ("flashpgm.bin");
        writeFlashProgram ("boot2.bin");
    }

    juce::File writeImage (const char* name, ImageSpec spec)
    {
        auto f = work.getChildFile (name);
        EXPECT_TRUE (writeImageFile (f, spec));
        return f;
    }

    // The module connects, the driver search finds a driver, the version is read.
    void connect()
    {
        makeController().start();
        settle();
    }

    bool flashHolds (const juce::File& image, uint64_t flashAddress, int64_t imageOffset, int64_t length)
    {
        juce::FileInputStream in (image);
        if (! in.openedOk() || ! in.setPosition (imageOffset))
            return false;
        constexpr int64_t chunk = 1 << 20;
        std::vector<uint8_t> expected ((size_t) chunk);
        for (int64_t done = 0; done < length; done += chunk)
        {
            const auto n = (size_t) std::min (chunk, length - done);
            if (in.read (expected.data(), (int) n) != (int) n)
                return false;
            const auto actual = module->readFlash (flashAddress + (uint64_t) done, n);
            if (! std::equal (expected.begin(), expected.begin() + (std::ptrdiff_t) n, actual.begin()))
                return false;
        }
        return true;
    }

    bool successShown() const { return view.text (ViewLabel::notice).startsWith ("Your firmware has been updated."); }

    ModuleConfig moduleConfig;
    RecordingPlatform platform;
    RecorderView view;
    std::unique_ptr<UpdateController> controller;
};

} // namespace corvane::test
