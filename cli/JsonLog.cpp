#include "cli/JsonLog.h"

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
                if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029)
                    q << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    q << juce::String::charToString (c);
        }
    }
    q << '"';
    return q;
}

bool JsonLog::open (const juce::File& file, bool append)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk() || (! append && (! stream->setPosition (0) || stream->truncate().failed())))
        return false;
    out = std::move (stream);
    startMs = juce::Time::getMillisecondCounter();
    return true;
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
    out->writeText (line, false, false, nullptr);
    out->flush();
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
