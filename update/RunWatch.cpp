/*
 * Counts ticks without activity and ticks spent idle, and turns them into a verdict; a dead end
 * outranks silence when both limits are reached.
 */
#include "update/RunWatch.h"

namespace corvane
{
void RunWatch::noteActivity()
{
    idleTicks = 0;
    quietTicks = 0;
}

RunWatch::Verdict RunWatch::tick (bool workflowIdle, int quietLimit)
{
    idleTicks = workflowIdle ? idleTicks + 1 : 0;
    ++quietTicks;
    if (idleTicks >= idleTickLimit)
        return Verdict::deadEnd;
    if (quietTicks >= quietLimit)
        return Verdict::silent;
    return Verdict::running;
}

} // namespace corvane
