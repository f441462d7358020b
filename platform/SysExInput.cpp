/*
 * Keeps a fixed set of buffers circulating between the MIDI driver and the joiner. Opening lends
 * every slot out; takeBack then drains returned slots through the queue, joins their bytes and
 * lends each slot again until closing begins. Closing runs stopForClose, then takeBack until
 * allBack holds, then release. One mutex orders the driver calls, while joining and the message
 * sink run outside it.
 */
#include "platform/SysExInput.h"

namespace corvane
{
SysExInput::SysExInput (int slotCount, size_t slotBytes, size_t longestMessage)
    : slots (slotCount), bytesPerSlot (slotBytes), memory ((size_t) slotCount * slotBytes), queue (slotCount),
      joiner (longestMessage)
{
}

// The caller must hold driverCalls. A slot enters the queue only once the driver accepted it, so a
// refused one is never waited for.
int SysExInput::giveLocked (InputDriver& driver, int slot)
{
    const int code = driver.give (slot);
    if (code == 0)
        queue.given (slot);
    outstanding.store (queue.outstanding());
    return code;
}

int SysExInput::open (InputDriver& driver)
{
    const std::lock_guard<std::mutex> hold (driverCalls);
    for (int slot = 0; slot < slots; ++slot)
    {
        if (const int code = driver.prepare (slot, memoryOf (slot), bytesPerSlot); code != 0)
            return code;
        // Recorded before the give, so release also unprepares a slot whose give was refused.
        prepared.push_back (slot);
        if (const int code = giveLocked (driver, slot); code != 0)
            return code;
    }
    return 0;
}

void SysExInput::takeBack (InputDriver& driver, const std::vector<Returned>& returned, const MessageSink& sink,
                           const ProblemSink& problem)
{
    for (const auto& r : returned)
        queue.cameBack (r.slot, r.bytes, r.bad);
    while (const auto filled = queue.takeNext())
    {
        if (filled->bad)
            joiner.abandon();
        else
            joiner.take (memoryOf (filled->slot), filled->bytes, sink);
        // The check and the give are one step against close's reset: a buffer given just
        // after it would stay with the driver and keep the input from closing.
        const std::lock_guard<std::mutex> hold (driverCalls);
        if (closing)
            continue;
        // The problem sink runs with driverCalls held, so it must not call start or stop here: the
        // mutex is not recursive.
        if (const int code = giveLocked (driver, filled->slot); code != 0 && problem)
            problem (code);
    }
    outstanding.store (queue.outstanding());
}

void SysExInput::start (InputDriver& driver)
{
    const std::lock_guard<std::mutex> hold (driverCalls);
    if (! closing)
        driver.start();
}

void SysExInput::stop (InputDriver& driver)
{
    const std::lock_guard<std::mutex> hold (driverCalls);
    if (! closing)
        driver.stop();
}

void SysExInput::stopForClose (InputDriver& driver)
{
    const std::lock_guard<std::mutex> hold (driverCalls);
    closing = true;
    driver.stop();
    driver.reset(); // the driver's callback takes no lock of this input's: it may run in here
}

bool SysExInput::release (InputDriver& driver)
{
    const std::lock_guard<std::mutex> hold (driverCalls);
    bool released = true;
    for (const int slot : prepared)
        if (driver.unprepare (slot) != 0)
            released = false;
    prepared.clear();
    // The close stands first in the condition, so it is tried even after a failed unprepare.
    return driver.close() == 0 && released;
}

} // namespace corvane
