#include "cli/JsonLog.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace corvane::cli
{
namespace
{
// One JSON text on one line, as UTF-8. The library escapes quotes, backslashes and
// control characters; DEL and the two line separators that JavaScript reads as line
// ends are escaped on top, so that no reader of the log sees a line break in a value.
// A text that is not valid Unicode (a lone surrogate) gets U+FFFD in its place.
std::string dumped (const nlohmann::ordered_json& value)
{
    const auto text = value.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve (text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\x7f')
            out += "\\u007f";
        else if (text.compare (i, 2, "\xe2\x80") == 0 && i + 2 < text.size() && (text[i + 2] == '\xa8' || text[i + 2] == '\xa9'))
        {
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            i += 2;
        }
        else
            out += text[i];
    }
    return out;
}
// A regular file (or a link to one): what takes a log of many runs. A device or a pipe
// takes each run's lines as they come and is never read.
bool isPlainFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toRawUTF8()), error);
}
} // namespace

juce::String jsonQuoted (const juce::String& text)
{
    return juce::String::fromUTF8 (dumped (text.toStdString()).c_str());
}

juce::String utcTimeText (int64_t ms)
{
    // Days since 1970-01-01 to a date of the proleptic Gregorian calendar, counted in
    // eras of 400 years from 0000-03-01 (H. Hinnant's civil_from_days).
    const int64_t msPerDay = 86400000;
    const int64_t days = (ms >= 0 ? ms : ms - msPerDay + 1) / msPerDay;
    const int64_t inDay = ms - days * msPerDay;
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 is March
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    auto digits = [] (int64_t value, int count) { return juce::String (value).paddedLeft ('0', count); };
    return digits (year, 4) + "-" + digits (month, 2) + "-" + digits (day, 2) + "T" + digits (inDay / 3600000, 2) + ":"
         + digits (inDay / 60000 % 60, 2) + ":" + digits (inDay / 1000 % 60, 2) + "." + digits (inDay % 1000, 3) + "Z";
}

JsonLog::~JsonLog()
{
    juce::String ignored;
    close (ignored);
}

juce::String whyNotALog (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() == 0 || ! isPlainFile (file))
        return {};
    // Only the first line is read: a day's log may be long.
    constexpr size_t firstLineLimit = 64 * 1024;
    OwnedFile in (openFileForReading (file));
    if (in == nullptr)
        return "cannot be read";
    std::string line;
    for (int c; line.size() < firstLineLimit && (c = std::fgetc (in.get())) != EOF && c != '\n';)
        line += (char) c;
    const auto first = nlohmann::json::parse (line, nullptr, false);
    if (first.is_object() && first.value ("event", "") == "start" && first.contains ("program_version"))
        return {};
    return "is not a log of corvane-update (its first line is not a run's \"start\" event); it is left as it is";
}

bool JsonLog::open (const juce::File& file)
{
    // Appended to, so a device (/dev/stdout, a pipe) takes the log too.
    auto* stream = openFileForAppending (file);
    if (stream == nullptr)
        return false;
    juce::String ignored;
    close (ignored);
    out = stream;
    lostError = 0;
    startMs = juce::Time::getMillisecondCounter();
    // A run that ended in the middle of a line (killed while it wrote) leaves it
    // unended: this run's first line starts on a line of its own.
    if (isPlainFile (file) && file.getSize() > 0)
    {
        OwnedFile in (openFileForReading (file));
        if (in != nullptr && std::fseek (in.get(), -1, SEEK_END) == 0 && std::fgetc (in.get()) != '\n')
            if (std::fputc ('\n', out) == EOF || std::fflush (out) != 0)
                lost();
    }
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
    write (event, std::vector<Field> (fields));
}

void JsonLog::write (const char* event, const std::vector<Field>& fields)
{
    if (out == nullptr)
        return;
    nlohmann::ordered_json object;
    object["event"] = event;
    object["ms"] = (int64_t) (juce::Time::getMillisecondCounter() - startMs);
    for (const auto& f : fields)
        object[f.key] = f.value;
    const auto bytes = dumped (object) + "\n";
    // Each line whole in the file as it happens; a line that does not get there is
    // remembered, and the run says so at its end.
    errno = 0;
    if (std::fwrite (bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush (out) != 0)
    {
        lost();
        std::clearerr (out);
    }
}

void JsonLog::progress (const juce::String& phase, int64_t done, int64_t total, std::optional<int64_t> remainingSeconds)
{
    const auto key = phase + "/" + juce::String (done) + "/" + juce::String (total);
    if (key == lastProgress)
        return;
    lastProgress = key;
    std::vector<Field> fields { { "phase", phase }, { "done", done }, { "total", total } };
    if (remainingSeconds)
        fields.push_back ({ "remaining_s", std::max<int64_t> (0, *remainingSeconds) });
    write ("progress", fields);
}

} // namespace corvane::cli
