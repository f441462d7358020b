/*
 * On Linux a pipe turns a wake-up request into a readable descriptor: the constructor has JUCE's
 * loop watch the read end, wakeCurrent() writes one byte to the other, and the callback empties
 * it.
 */
#include "app/LoopWake.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace corvane
{
namespace
{
LoopWake* current = nullptr;
}

#if JUCE_LINUX
LoopWake::LoopWake()
{
    if (::pipe2 (fds, O_NONBLOCK | O_CLOEXEC) != 0)
    {
        fds[0] = fds[1] = -1;
        return;
    }
    juce::LinuxEventLoop::registerFdCallback (fds[0], [] (int fd)
    {
        char bytes[64];
        // Reads until the non-blocking pipe is empty; bytes left behind would keep it readable and
        // wake the loop again.
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }
    });
    current = this;
}

LoopWake::~LoopWake()
{
    if (current == this)
        current = nullptr;
    if (fds[0] < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
    ::close (fds[0]);
    ::close (fds[1]);
}

void LoopWake::wakeCurrent()
{
    if (current != nullptr && current->fds[1] >= 0)
    {
        const char byte = 1;
        // A full pipe refuses the byte but is readable already, so the result does not matter.
        [[maybe_unused]] const auto written = ::write (current->fds[1], &byte, 1);
    }
}
#else
// Elsewhere the system's queue wakes the loop itself.
LoopWake::LoopWake() { current = this; }
LoopWake::~LoopWake()
{
    if (current == this)
        current = nullptr;
}
void LoopWake::wakeCurrent() {}
#endif

} // namespace corvane
