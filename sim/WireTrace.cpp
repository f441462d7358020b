#include "sim/WireTrace.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <ostream>

namespace corvane
{
namespace
{
// Appends "XX XX ..." for the bytes; each byte costs three characters but the last.
void appendHex (std::string& text, const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    if (size == 0)
        return;
    const size_t start = text.size();
    text.resize (start + size * 3 - 1, ' ');
    char* out = text.data() + start;
    for (size_t i = 0; i < size; ++i, out += 3)
    {
        out[0] = digits[data[i] >> 4];
        out[1] = digits[data[i] & 0x0F];
    }
}
} // namespace

std::string hexBytes (const uint8_t* data, size_t size)
{
    std::string text;
    appendHex (text, data, size);
    return text;
}

WireTrace::~WireTrace() { closeFile(); }

bool WireTrace::setFile (const juce::File& target)
{
    // Buffered: a trace holds a line of up to 14 KB per data block, and a flush of
    // each line to the disk made a traced run 17 times slower than one without.
    constexpr size_t bufferBytes = 1 << 20;
    std::FILE* out = openFileForWriting (target);
    if (out == nullptr)
        return false;
    std::setvbuf (out, nullptr, _IOFBF, bufferBytes);
    const std::lock_guard<std::mutex> lock (mutex);
    closeFile();
    file = out;
    stream = nullptr;
    lostError = 0;
    return true;
}

void WireTrace::setStream (std::ostream& target)
{
    const std::lock_guard<std::mutex> lock (mutex);
    closeFile();
    stream = &target;
}

void WireTrace::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    closeFile();
    if (stream != nullptr)
        stream->flush();
    stream = nullptr;
}

void WireTrace::flush()
{
    const std::lock_guard<std::mutex> lock (mutex);
    errno = 0;
    if (file != nullptr && std::fflush (file) != 0)
        noteLost();
    if (stream != nullptr)
        stream->flush();
}

void WireTrace::noteLost()
{
    if (lostError == 0)
        lostError = errno != 0 ? errno : -1;
    if (file != nullptr)
        std::clearerr (file);
}

bool WireTrace::allWritten (std::string& why)
{
    flush();
    const std::lock_guard<std::mutex> lock (mutex);
    if (lostError == 0)
        return true;
    why = lostError > 0 ? std::strerror (lostError) : "a write failed";
    return false;
}

void WireTrace::closeFile()
{
    auto* closing = file;
    file = nullptr;
    errno = 0;
    if (closing != nullptr && std::fclose (closing) != 0) // writes out what is buffered
        noteLost();
}

bool WireTrace::isActive() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return file != nullptr || stream != nullptr;
}

void WireTrace::comment (const juce::String& text)
{
    // A comment is one line: embedded line breaks would start lines that are not comments.
    writeLine ("# " + text.replaceCharacters ("\r\n", "  ").toStdString());
}

void WireTrace::message (const char* prefix, const uint8_t* data, size_t size)
{
    if (! isActive())
        return;
    std::string line (prefix);
    appendHex (line, data, size);
    writeLine (line);
}

void WireTrace::writeLine (const std::string& line)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (file != nullptr)
    {
        errno = 0;
        if (std::fwrite (line.data(), 1, line.size(), file) != line.size() || std::fputc ('\n', file) == EOF)
            noteLost();
    }
    else if (stream != nullptr)
    {
        *stream << line << '\n';
    }
}

} // namespace corvane
