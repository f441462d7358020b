#pragma once
// The bus's wire trace: one line per complete SysEx message, safe to write from
// any thread. "> " marks host to module, "< " module to host, "# " a comment.
#include <juce_core/juce_core.h>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

namespace corvane
{
std::string hexBytes (const uint8_t* data, size_t size);

class WireTrace
{
public:
    ~WireTrace();

    // Replaces the file. It is written through a buffer: what is traced reaches the
    // file on flush(), when the trace is cleared, and when the trace goes.
    bool setFile (const juce::File& file);
    void setStream (std::ostream& stream);
    void clear();
    bool isActive() const;
    // Hands what is buffered to the system (without waiting for the disk). The port
    // systems call it as a port closes: a trace is read after a time-out too.
    void flush();

    void hostSent (const uint8_t* data, size_t size) { message ("> ", data, size); }
    void hostReceived (const uint8_t* data, size_t size) { message ("< ", data, size); }
    void comment (const juce::String& text);

    // False once some of the trace did not reach its file (a full disk, an error of the
    // device); `why` then holds the system's reason. Flushes first.
    bool allWritten (std::string& why);

private:
    void noteLost();

    void message (const char* prefix, const uint8_t* data, size_t size);
    void writeLine (const std::string& line);

    void closeFile();

    mutable std::mutex mutex;
    std::FILE* file = nullptr;
    int lostError = 0; // the first failed write's errno; -1: failed without one
    std::ostream* stream = nullptr;
};

} // namespace corvane
