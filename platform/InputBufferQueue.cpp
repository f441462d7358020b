/*
 * Each slot goes from free to the driver, back, and free again, while a separate queue of slot
 * numbers fixes the order of taking.
 */
#include "platform/InputBufferQueue.h"

namespace corvane
{
InputBufferQueue::InputBufferQueue (int slotCount) : slots ((size_t) (slotCount > 0 ? slotCount : 0)) {}

bool InputBufferQueue::isFree (int slot) const
{
    return slot >= 0 && (size_t) slot < slots.size() && slots[(size_t) slot].state == State::free;
}

void InputBufferQueue::given (int slot)
{
    // A slot still out is ignored, so no number stands in `order` twice.
    if (! isFree (slot))
        return;
    slots[(size_t) slot] = { State::withDriver, 0, false };
    order.push_back (slot);
}

bool InputBufferQueue::cameBack (int slot, size_t bytesRecorded, bool bad)
{
    if (slot < 0 || (size_t) slot >= slots.size() || slots[(size_t) slot].state != State::withDriver)
        return false;
    slots[(size_t) slot] = { State::back, bytesRecorded, bad };
    return true;
}

std::optional<InputBufferQueue::Filled> InputBufferQueue::takeNext()
{
    if (order.empty())
        return std::nullopt;
    const int slot = order.front();
    auto& s = slots[(size_t) slot];
    // With 0 and 1 given and 1 back first, nothing comes out until 0 is back.
    if (s.state != State::back)
        return std::nullopt;
    order.pop_front();
    // Copied first, since `s` refers to the slot cleared next.
    const Filled filled { slot, s.bytes, s.bad };
    s = {};
    return filled;
}

} // namespace corvane
