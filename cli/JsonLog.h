#pragma once
// The run's events as JSON Lines (--log-json): one object per line, written and
// flushed as each event happens, so a script can follow a run that is still going and
// finds every line whole after a crash. Each object has "event" and "ms" (since the
// log was opened); the other fields depend on the event.
#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace corvane::cli
{
// A JSON string literal of `text`, quotes included: quote, backslash and every control
// character escaped, and U+2028/U+2029, which JavaScript reads as line ends; everything
// else as UTF-8.
juce::String jsonQuoted (const juce::String& text);

// A moment as ISO 8601 in UTC, to the millisecond: "2024-02-29T13:05:09.042Z".
juce::String utcTimeText (int64_t millisecondsSinceEpoch);

// Why `file` may not take a run's log: empty when it is new, empty, not a plain file
// (a device, a pipe) or a log of this program, whose first line is its "start" event.
// Anything else is somebody's file, which a log appended to it would spoil.
juce::String whyNotALog (const juce::File& file);

class JsonLog
{
public:
    // One field of an event: a string, a whole number, a truth value or a list of whole numbers.
    struct Field
    {
        Field (const char* k, const juce::String& text) : key (k), value (text.toStdString()) {}
        Field (const char* k, const char* text) : key (k), value (text) {}
        template <typename Int, std::enable_if_t<std::is_integral_v<Int> && ! std::is_same_v<Int, bool>, int> = 0>
        Field (const char* k, Int number) : key (k), value ((int64_t) number)
        {
        }
        Field (const char* k, bool truth) : key (k), value (truth) {}
        Field (const char* k, const std::vector<int64_t>& numbers) : key (k), value (numbers) {}
        // A text the run does not know: null.
        Field (const char* k, const std::optional<juce::String>& text)
            : key (k), value (text ? nlohmann::ordered_json (text->toStdString()) : nlohmann::ordered_json())
        {
        }
        const char* key;
        nlohmann::ordered_json value;
    };

    // Appends to `file`: each run adds its events, from its "start" on, to what earlier
    // runs (and the process before a relaunch) wrote. A last line left without its end
    // is ended first. False when it cannot be written.
    bool open (const juce::File& file);
    bool isOpen() const { return out != nullptr; }
    JsonLog() = default;
    JsonLog (const JsonLog&) = delete;
    JsonLog& operator= (const JsonLog&) = delete;
    ~JsonLog();

    // Closes the file. False when some of the log did not reach it (a full disk, an
    // error of the device); `why` then holds the system's reason.
    bool close (juce::String& why);
    // Every line so far has reached the file.
    bool intact() const { return lostError == 0; }
    // Why a line did not reach the file; empty while intact.
    juce::String lostReason() const;

    void write (const char* event, std::initializer_list<Field> fields = {});
    void write (const char* event, const std::vector<Field>& fields);
    // The one line the log holds of `event`: progress lines only when something moved.
    // "remaining_s", the update's time left in whole seconds, only when there is an estimate.
    void progress (const juce::String& phase, int64_t done, int64_t total, std::optional<int64_t> remainingSeconds = {});

private:
    void lost();

    std::FILE* out = nullptr;
    int lostError = 0; // the first failed write's errno; -1: failed without one
    juce::uint32 startMs = 0;
    juce::String lastProgress;
};

} // namespace corvane::cli
