#pragma once
// What every test of the host against a virtual module stands on: a virtual MIDI bus,
// the module on it, a scratch working folder, and the loop that moves the bus's
// messages and the message thread's events until a condition holds. The fixtures of
// the link, the workflow, the window and the command line build on it.
#include "sim/VirtualModule.h"
#include "support/MessagePump.h"
#include "support/ScratchFolder.h"

#include <functional>
#include <memory>

namespace corvane::test
{
class VirtualRig
{
public:
    // The turns of the message loop a wait may take: a run that never settles fails its
    // wait instead of hanging the test.
    static constexpr int maxTurns = 1000000;

    explicit VirtualRig (const juce::String& folderPrefix,
                         VirtualMidiBus::Delivery delivery = VirtualMidiBus::Delivery::manual)
        : scratch (folderPrefix), bus (delivery)
    {
    }
    virtual ~VirtualRig() { module.reset(); } // before the bus

    VirtualRig (const VirtualRig&) = delete;
    VirtualRig& operator= (const VirtualRig&) = delete;

    // A module of `config` on the bus, in place of the one there.
    VirtualModule& plugModule (ModuleConfig config)
    {
        module.reset();
        module = std::make_unique<VirtualModule> (bus, std::move (config));
        return *module;
    }

    // Manual delivery: moves the bus's messages and the posted events in turns until
    // `done` holds or a turn moves nothing. Threaded delivery: pumps the message thread
    // until `done` holds, or the bus is idle and the thread has nothing left (then
    // nothing can change any more). Returns done().
    bool settleUntil (const std::function<bool()>& done, int turns = maxTurns)
    {
        if (! bus.isThreaded())
            return runUntil (done, [this] { return deliver(); }, turns);
        for (int turn = 0; turn < turns && ! done(); ++turn)
        {
            const bool idle = bus.waitUntilIdle (1000);
            const int pumped = pumpMessages();
            if (idle && pumped == 0 && bus.pendingCount() == 0)
                break;
        }
        return done();
    }

    // Everything moved that can move.
    void settle()
    {
        settleUntil ([] { return false; });
    }

    // No module, and an empty working folder.
    void startAfresh()
    {
        module.reset();
        for (const auto& f : scratch.dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            f.deleteRecursively();
    }

    ScratchFolder scratch;
    const juce::File work = scratch.dir;
    VirtualMidiBus bus;
    std::unique_ptr<VirtualModule> module;

protected:
    // One delivery of the bus's queued messages (manual delivery): how many it moved.
    virtual int deliver() { return bus.deliverPending(); }
};

} // namespace corvane::test
