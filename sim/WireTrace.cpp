#include "sim/WireTrace.h"
#include <ostream>

namespace corvane
{
std::string hexBytes (const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve (size * 3);
    for (size_t i = 0; i < size; ++i)
    {
        if (i > 0)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

bool WireTrace::setFile (const juce::File& target)
{
    auto out = std::make_unique<juce::FileOutputStream> (target);
    if (! out->openedOk())
        return false;
    out->setPosition (0);
    out->truncate();
    const std::lock_guard<std::mutex> lock (mutex);
    file = std::move (out);
    stream = nullptr;
    return true;
}

void WireTrace::setStream (std::ostream& target)
{
    const std::lock_guard<std::mutex> lock (mutex);
    file.reset();
    stream = &target;
}

void WireTrace::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    file.reset();
    stream = nullptr;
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
    writeLine (prefix + hexBytes (data, size));
}

void WireTrace::writeLine (const std::string& line)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (file != nullptr)
    {
        file->write (line.data(), line.size());
        file->writeByte ('\n');
        file->flush(); // a trace is read after crashes and time-outs too
    }
    else if (stream != nullptr)
    {
        *stream << line << '\n';
        stream->flush();
    }
}

} // namespace corvane
