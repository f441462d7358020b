#pragma once
// Makes sure a run on the command line ends. The workflow ends every operation
// that waits for the module with a time-out of its own; the watch covers the rest:
// a workflow that has nothing left to do without having shown a result (a dead
// end), and a module that stays silent where nothing times out.
//
// Time is counted in heartbeat ticks. A tick that comes late (a busy message
// thread) still counts as one, so the limits are never reached early.
namespace corvane
{
class RunWatch
{
public:
    static constexpr int tickMs = 100;
    // A dead end is certain once the workflow has stayed idle for this many ticks
    // with nothing arriving: a completion just handled has had time to start the next step.
    static constexpr int idleTickLimit = 3;
    // No message from the module and no event for 30 s. Longer than the link's own
    // longest time-out, which therefore always speaks first where its timer runs: a
    // read tries 11 times, 26 ticks of 80 ms each (23 s); every other request waits
    // 26 ticks of 500 ms (13 s); the search itself reports every tick.
    static constexpr int quietTickLimit = 300;
    // While the module says it is busy, the link waits for its real status up to the
    // busy bound (60 s) instead: the watch then takes that bound on top of its 30 s.
    static int quietLimitWhileBusy (int busyWaitMs) { return quietTickLimit + busyWaitMs / tickMs; }

    enum class Verdict
    {
        running,
        deadEnd, // idle: no job queued or running, the link's timer stopped
        silent   // nothing has arrived or happened for quietTickLimit ticks
    };

    // Something arrived from the module, or the workflow handled an event.
    void noteActivity();
    // `quietLimit`: the ticks without activity that make a run silent.
    Verdict tick (bool workflowIdle, int quietLimit = quietTickLimit);

private:
    int idleTicks = 0;
    int quietTicks = 0;
};

} // namespace corvane
