#pragma once
// Wakes the window's message loop once the program has asked to end.
//
// JUCE 7.0.5's Linux loop hands the message queue's callback every waiting message in
// one pass. When one of them runs a modal loop (a warning that ends the program, the
// close question answered QUIT) and the program asks to end on its way out, the nested
// loop has used up the pass's bookkeeping: the outer step reports that it dispatched
// nothing and goes back to sleep, with the quit message already handled, until some
// other event comes. An idle window has none (measured: the program stayed open for
// minutes after OK on "Device has no response!"). A byte on a pipe the loop watches is
// such an event.
namespace corvane
{
class LoopWake
{
public:
    LoopWake();  // the loop watches the pipe from now on
    ~LoopWake();
    LoopWake (const LoopWake&) = delete;
    LoopWake& operator= (const LoopWake&) = delete;

    // Wakes the loop made with the LoopWake that lives now; nothing without one.
    static void wakeCurrent();

private:
    int fds[2] { -1, -1 };
};

} // namespace corvane
