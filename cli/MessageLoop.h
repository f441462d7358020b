#pragma once
// One turn of the command line's message loop.
namespace corvane::cli
{
// Handles the next message. When none is waiting it looks again for a few tens of
// microseconds before it sleeps: a module's next reply often comes that soon, and
// waking a sleeping thread costs more than that on some systems (a virtual machine's
// thread switch can take 20 µs). A slow module costs this look once per message.
void dispatchNextMessage();
} // namespace corvane::cli
