#pragma once
// Joins the bytes that a MIDI input hands over, buffer after buffer, into complete
// SysEx messages (F0 ... F7). A driver may cut a long message anywhere: a reply of
// 4,694 bytes arrives in several buffers, each with part of it, and only the last one
// holds its F7.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvane
{
class SysExJoiner
{
public:
    using MessageSink = std::function<void (const uint8_t* data, size_t size)>;

    // A message that grows past `longestMessage` bytes is dropped whole: a stream that
    // lost its F7 never makes the joiner hold more than that.
    explicit SysExJoiner (size_t longestMessage);

    // Takes the next bytes of the stream; each message they complete goes to `sink`.
    // Bytes outside a message are skipped, and so are real-time bytes (F8 to FF) inside
    // one, as MIDI lets them stand there. Any other status byte ends a message without
    // its F7, which is dropped (an F0 then starts the next).
    void take (const uint8_t* data, size_t size, const MessageSink& sink);

    // Drops the message being joined (the driver reported the buffer as bad).
    void abandon();

    bool isJoining() const { return joining; }
    // Messages dropped since the start: cut by a status byte, too long, or abandoned.
    int droppedCount() const { return dropped; }

private:
    std::vector<uint8_t> message;
    size_t longest;
    bool joining = false;
    bool overlong = false;
    int dropped = 0;
};

} // namespace corvane
