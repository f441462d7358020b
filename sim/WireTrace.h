#pragma once
// The bus's wire trace: one line per complete SysEx message, safe to write from
// any thread. "> " marks host to module, "< " module to host, "# " a comment.
#include <juce_core/juce_core.h>
#include <cstdint>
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
    bool setFile (const juce::File& file);
    void setStream (std::ostream& stream);
    void clear();
    bool isActive() const;

    void hostSent (const uint8_t* data, size_t size) { message ("> ", data, size); }
    void hostReceived (const uint8_t* data, size_t size) { message ("< ", data, size); }
    void comment (const juce::String& text);

private:
    void message (const char* prefix, const uint8_t* data, size_t size);
    void writeLine (const std::string& line);

    mutable std::mutex mutex;
    std::unique_ptr<juce::FileOutputStream> file;
    std::ostream* stream = nullptr;
};

} // namespace corvane
