#pragma once
#include <functional>

namespace corvane::test
{
// Delivers every message already posted to the message thread, without waiting.
// Returns the number of dispatch rounds that found work.
int pumpMessages();

// Alternates `step` (for example delivering the virtual bus's queued messages,
// returning how many it delivered) with pumpMessages() until `done` holds or
// nothing moves any more. Returns done().
bool runUntil (const std::function<bool()>& done, const std::function<int()>& step = {}, int maxRounds = 1000000);

} // namespace corvane::test
