#pragma once
// Whole runs with faults, one after the other in one working folder: each on a fresh
// module that holds an older image or the flash the run before left behind, with the
// link's ticks driven until the run has ended or nothing more can happen.
#include "WorkflowFixture.h"

#include <functional>
#include <vector>

namespace corvane::test
{
using ChipFlash = std::vector<std::vector<uint8_t>>; // each chip's flash from its base

class FaultRuns : public WorkflowFixture
{
public:
    static constexpr uint64_t olderImageBytes = 0x100000; // covers what the routes here touch

    // Connects to a module of `config` holding `flash` (the older image when empty),
    // chooses `image` for Kp300 and, when the checks let it, presses UPDATE;
    // `beforeUpdate` runs just before.
    // Held replies come just after the link's time-out when `lateReplies` is set (the
    // late-reply fault), else when their time has come: each tick of the link lets its
    // period pass for the module (the real status after a busy one comes that much later).
    // Returns whether the run ended with the success text or a warning.
    bool runUpdate (ModuleConfig config, const ChipFlash& flash, const juce::File& image, bool lateReplies,
                    VirtualModule::FrameWatcher watcher = {}, const std::function<void()>& beforeUpdate = {})
    {
        controller.reset();
        view = RecorderView();
        moduleConfig = config;
        plugModule (std::move (config));
        if (flash.empty())
            loadOlderImage (*module, olderImageBytes);
        for (size_t chip = 0; chip < flash.size() && chip < moduleConfig.chips.size(); ++chip)
            module->loadFlash (moduleConfig.chips[chip].base, flash[chip].data(), flash[chip].size());
        if (watcher)
            module->watchFrames (std::move (watcher));

        connect();
        drive (lateReplies, [this] { return ended() || view.isEnabled (ViewControl::updateButton); });
        if (ended() || ! view.isEnabled (ViewControl::updateButton))
            return ended();
        controller->selectModel (0); // Kp300
        controller->chooseFirmwareFile (image);
        if (! view.isEnabled (ViewControl::updateButton))
            return ended(); // the checks refused the file: UPDATE cannot be pressed
        if (beforeUpdate)
            beforeUpdate();
        controller->pressUpdate();
        settle();
        drive (lateReplies, [this] { return ended(); });
        return ended();
    }

    bool ended() const { return ! view.warnings.empty() || successShown() || controller->hasQuit(); }

    // Each chip's flash as far as the older image or the run's writes reach.
    ChipFlash flashLeftBehind() const
    {
        ChipFlash flash;
        const uint64_t written = module->highestWrittenEnd();
        for (const auto& chip : moduleConfig.chips)
        {
            const uint64_t reached = written > chip.base ? written - chip.base : 0;
            flash.push_back (module->readFlash (chip.base, (size_t) std::min (chip.size(), std::max (reached, olderImageBytes))));
        }
        return flash;
    }

private:
    void drive (bool lateReplies, const std::function<bool()>& until)
    {
        int heldFor = 0;
        for (int tick = 0; tick < 6000 && ! until(); ++tick)
        {
            const bool held = module->heldReplyCount() > 0;
            if (! controller->link().timerActive())
            {
                if (! held || lateReplies)
                    return; // nothing more can happen
                module->releaseHeldReplies(); // nothing else to wait for: its time passes
                settle();
                continue;
            }
            const int period = controller->link().timerPeriod();
            controller->link().timerCallback();
            if (! lateReplies)
                module->letTimePass (period);
            else if (held && ++heldFor == 26)
            {
                // The late reply comes just after the link's time-out, before the answer
                // to what the link asked again.
                module->releaseHeldReplies();
                heldFor = 0;
            }
            settle();
        }
    }
};

} // namespace corvane::test
