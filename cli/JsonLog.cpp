#include "cli/JsonLog.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>

namespace corvane::cli
{
juce::String jsonQuoted (const juce::String& text)
{
    juce::String q;
    q.preallocateBytes (text.getNumBytesAsUTF8() + 2);
    q << '"';
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
            case '"': q << "\\\""; break;
            case '\\': q << "\\\\"; break;
            case '\n': q << "\\n"; break;
            case '\r': q << "\\r"; break;
            case '\t': q << "\\t"; break;
            case '\b': q << "\\b"; break;
            case '\f': q << "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029 || (c >= 0xD800 && c <= 0xDFFF))
                    q << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    q << juce::String::charToString (c);
        }
    }
    q << '"';
    return q;
}

JsonLog::~JsonLog()
{
    juce::String ignored;
    close (ignored);
}

bool JsonLog::open (const juce::File& file, bool append)
{
    // Truncated as it is opened, so a device (/dev/stdout, a pipe) takes the log too.
    auto* stream = append ? openFileForAppending (file) : openFileForWriting (file);
    if (stream == nullptr)
        return false;
    juce::String ignored;
    close (ignored);
    out = stream;
    lostError = 0;
    startMs = juce::Time::getMillisecondCounter();
    return true;
}

void JsonLog::lost()
{
    if (lostError == 0)
        lostError = errno != 0 ? errno : -1;
}

bool JsonLog::close (juce::String& why)
{
    if (out != nullptr)
    {
        errno = 0;
        if (std::fclose (out) != 0)
            lost();
        out = nullptr;
    }
    why = lostReason();
    return lostError == 0;
}

juce::String JsonLog::lostReason() const
{
    if (lostError == 0)
        return {};
    return lostError > 0 ? juce::String (std::strerror (lostError)) : juce::String ("a write failed");
}

void JsonLog::write (const char* event, std::initializer_list<Field> fields)
{
    if (out == nullptr)
        return;
    juce::String line ("{\"event\":");
    line << jsonQuoted (event) << ",\"ms\":" << (int64_t) (juce::Time::getMillisecondCounter() - startMs);
    for (const auto& f : fields)
        line << "," << jsonQuoted (f.key) << ":" << f.value;
    line << "}\n";
    // Each line whole in the file as it happens; a line that does not get there is
    // remembered, and the run says so at its end.
    const auto bytes = line.toStdString();
    errno = 0;
    if (std::fwrite (bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush (out) != 0)
    {
        lost();
        std::clearerr (out);
    }
}

void JsonLog::progress (const juce::String& phase, int64_t done, int64_t total)
{
    const auto key = phase + "/" + juce::String (done) + "/" + juce::String (total);
    if (key == lastProgress)
        return;
    lastProgress = key;
    write ("progress", { { "phase", phase }, { "done", done }, { "total", total } });
}

} // namespace corvane::cli
