/*
 * Assembles messages one byte at a time, with state that outlives each call so a message can span
 * buffers. An F0 opens a message, data bytes extend it and F7 delivers it. Whatever else ends a
 * message goes through abandon, which counts the loss.
 */
#include "platform/SysExJoiner.h"

namespace corvane
{
SysExJoiner::SysExJoiner (size_t longestMessage) : longest (longestMessage)
{
    message.reserve (longest);
}

void SysExJoiner::abandon()
{
    if (joining)
        ++dropped;
    joining = false;
    overlong = false;
    message.clear();
}

void SysExJoiner::take (const uint8_t* data, size_t size, const MessageSink& sink)
{
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t b = data[i];
        if (b >= 0xF8)
            continue; // real-time: may come between any two bytes, belongs to no message
        if (b == 0xF0)
        {
            abandon(); // a message that never saw its F7
            joining = true;
            message.push_back (b);
            continue;
        }
        if (! joining)
            continue;
        if (b < 0x80)
        {
            if (message.size() < longest)
                message.push_back (b);
            else
                overlong = true;
            continue;
        }
        if (b != 0xF7)
        {
            abandon();
            continue;
        }
        // The F7 needs room too: with longest 4, F0 01 02 F7 passes, but F0 01 02 03 F7 is
        // dropped.
        if (overlong || message.size() >= longest)
        {
            abandon();
            continue;
        }
        message.push_back (b);
        // The pointer is good only during this call, as the buffer is cleared right after.
        sink (message.data(), message.size());
        joining = false;
        message.clear();
    }
}

} // namespace corvane
