#pragma once
// One turn of the command line's message loop.
namespace corvane::cli
{
// Handles the next message, waiting for one; it looks for the next for a few tens of
// microseconds before it sleeps (MessagePump).
void dispatchNextMessage();
} // namespace corvane::cli
