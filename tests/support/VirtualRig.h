#pragma once
// What every test of the host against a virtual module stands on: a virtual MIDI bus,
// a scratch working folder, the loop that moves the bus's messages and the message
// thread's events until a condition holds (BusRig), and the module on the bus
// (VirtualRig). The fixtures of the link, the workflow, the window, the command line
// and the module's own tests build on them.
#include "sim/VirtualModule.h"
#include "support/MessagePump.h"
#include "support/ScratchFolder.h"

#include <functional>
#include <memory>

namespace corvane::test
{
class BusRig
{
public:
    // The turns of the message loop a wait may take: a run that never settles fails its
    // wait instead of hanging the test.
    static constexpr int maxTurns = 1000000;

    explicit BusRig (const juce::String& folderPrefix, VirtualMidiBus::Delivery delivery = VirtualMidiBus::Delivery::manual)
        : scratch (folderPrefix), bus (delivery)
    {
    }
    virtual ~BusRig() = default;

    BusRig (const BusRig&) = delete;
    BusRig& operator= (const BusRig&) = delete;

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

    // Removes everything in the working folder.
    void emptyFolder()
    {
        for (const auto& f : scratch.dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            f.deleteRecursively();
    }

    ScratchFolder scratch;
    const juce::File work = scratch.dir;
    VirtualMidiBus bus;

protected:
    // One delivery of the bus's queued messages (manual delivery): how many it moved.
    virtual int deliver() { return bus.deliverPending(); }
};

// The rig with one virtual module on its bus.
class VirtualRig : public BusRig
{
public:
    using BusRig::BusRig;
    ~VirtualRig() override { module.reset(); } // before the bus

    // A module of `config` on the bus, in place of the one there.
    VirtualModule& plugModule (ModuleConfig config)
    {
        module.reset();
        module = std::make_unique<VirtualModule> (bus, std::move (config));
        return *module;
    }

    // No module, and an empty working folder.
    void startAfresh()
    {
        module.reset();
        emptyFolder();
    }

    std::unique_ptr<VirtualModule> module;
};

} // namespace corvane::test
