// The parts of the platform interface that are the same on every system.
#include "platform/Platform.h"
#include "platform/MidiSystem.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace corvane
{
void Platform::stopMessageLoop()
{
    // Without a message manager there is no loop to stop, and asking this way avoids creating one.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->stopDispatchLoop();
}

// The base class takes MIDI as present; SystemPlatform below overrides this to ask the operating
// system.
bool Platform::hasMidiSystem (juce::String& advice)
{
    advice.clear();
    return true;
}

bool SystemPlatform::hasMidiSystem (juce::String& advice) { return checkMidiSystem (advice); }

juce::File resolvedFile (const juce::File& file)
{
    // The deepest part of the path that exists is resolved; the rest is appended.
    juce::StringArray rest;
    auto existing = file;
    // The root is its own parent, which ends the climb when nothing on the path exists.
    while (! existing.exists() && existing.getParentDirectory() != existing)
    {
        rest.insert (0, existing.getFileName());
        existing = existing.getParentDirectory();
    }
    // For /a/link/new/f.bin with only /a/link existing, rest is "new", "f.bin", and both are
    // appended to wherever /a/link leads.
    auto resolved = finalPathOf (existing);
    for (const auto& part : rest)
        resolved = resolved.getChildFile (part);
    return resolved;
}

} // namespace corvane

namespace corvane
{
namespace
{
// A byte b that is not valid UTF-8 is kept in a string as the character escapeBase + b, so 0xE9
// becomes U+DCE9. These are surrogates, which validSequenceAt() refuses, so decoded text cannot
// contain one by itself.
constexpr juce::juce_wchar escapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at `p` (overlong forms, surrogates and code
// points past U+10FFFF are not valid); 0 when the byte there starts none.
int validSequenceAt (const unsigned char* p)
{
    const unsigned c = p[0];
    if (c < 0x80)
        return 1;
    int n = 0;
    unsigned cp = 0;
    // Leads C0 and C1 could only start overlong forms, and those above F4 only code points past
    // the limit. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1Fu; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0Fu; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07u; }
    else return 0;
    for (int i = 1; i < n; ++i)
    {
        if ((p[i] & 0xC0u) != 0x80u) // also stops at the terminating NUL
            return 0;
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    // Catches what the lead byte alone cannot: E0 80 80 gives 0, ED A0 80 gives 0xD800 and F4 90
    // 80 80 gives 0x110000.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Starts at 0x80 because lower bytes are ASCII and are never escaped.
bool isEscapedByte (juce::juce_wchar c) { return c >= escapeBase + 0x80 && c <= escapeBase + 0xFF; }

std::atomic<int> firstStopSignal { 0 };
std::atomic<int> stopSignalCount { 0 };
} // namespace

juce::String textFromSystemName (const char* bytes)
{
    if (bytes == nullptr)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    juce::String text;
    while (*p != 0)
    {
        const int n = validSequenceAt (p);
        if (n == 0)
        {
            // Only one byte is skipped, so valid text right after it is still read: 61 FF 62
            // becomes "a", U+DCFF, "b".
            text += juce::String::charToString (escapeBase + *p);
            ++p;
            continue;
        }
        text += juce::String::fromUTF8 (reinterpret_cast<const char*> (p), n);
        p += n;
    }
    return text;
}

// The reverse of textFromSystemName(): escaped characters become their single bytes again and the
// rest is written as UTF-8, so a name read from the system returns to the same bytes.
std::string systemNameOf (const juce::String& text)
{
    std::string bytes;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isEscapedByte (c))
        {
            bytes += (char) (unsigned char) (c - escapeBase);
            continue;
        }
        // The zeros end the string after the at most four bytes written.
        char utf8[8] = {};
        juce::CharPointer_UTF8 out (utf8);
        out.write (c);
        bytes += utf8;
    }
    return bytes;
}

bool holdsBytesNotText (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (isEscapedByte (p.getAndAdvance()))
            return true;
    return false;
}

// For showing only: U+DCE9 becomes the four characters \xE9, which systemNameOf() would not turn
// back into a byte.
juce::String escapedName (const juce::String& path)
{
    if (! holdsBytesNotText (path))
        return path;
    juce::String shown;
    for (auto p = path.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isEscapedByte (c))
            shown << "\\x" << juce::String::toHexString ((int) (c - escapeBase)).toUpperCase();
        else
            shown << juce::String::charToString (c);
    }
    return shown;
}

void noteStopSignal (int signal)
{
    int none = 0;
    // Succeeds only while no signal is held, so SIGINT followed by SIGTERM keeps SIGINT with a
    // count of 2. The number is stored before the count rises, because takeStopSignals() reads the
    // count first.
    firstStopSignal.compare_exchange_strong (none, signal);
    stopSignalCount.fetch_add (1);
}

StopRequests takeStopSignals()
{
    StopRequests r;
    r.count = stopSignalCount.exchange (0);
    // With a count of 0 the stored number is left alone: it may belong to a signal that is just
    // being noted, and the next call picks it up.
    r.signal = r.count > 0 ? firstStopSignal.exchange (0) : stopSignalNone;
    return r;
}

const char* stopSignalName (int signal)
{
    switch (signal)
    {
        case stopSignalHangUp: return "SIGHUP";
        case stopSignalInterrupt: return "SIGINT";
        case stopSignalTerminate: return "SIGTERM";
        default: return "a signal";
    }
}

} // namespace corvane
