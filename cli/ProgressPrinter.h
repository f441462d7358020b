#pragma once
// Shows the updater's progress bar on a console: one line redrawn in place on a
// terminal, plain lines (at most one per percent) on a pipe or a file.
//
// The workflow sets the text and the value one after the other, in either order,
// while it handles one event; drawing each change at once would show the new text
// with the old value (a stale "Writing... 100%" between erasing and writing, a bar
// that disagrees with its percentage). So changes are only noted, and update()
// draws the line once the whole event has been handled.
//
// With a time left (an update's estimate) the line ends with it: "12 min left" after
// the bar on a terminal, where it is redrawn as it changes; after the percentage on a
// pipe, where it is only written with a line that is written anyway.
//
// Until the bar shows (an update's first block, half a minute at a real module's pace),
// what the module is doing has the line: redrawn on a terminal, a line per change on a
// pipe; on a terminal it then follows the bar for as long as no time left is known.
#include <juce_core/juce_core.h>
#include <cstdio>
#include <optional>

namespace corvane::cli
{
// The time left as a progress bar says it: "45 s left", "12 min left", "1 h 05 min left"
// (rounded to the second, the minute; at least "1 s left"); empty for no time (negative,
// not finite).
juce::String timeLeftPhrase (double seconds);
// The same without "left": "45 s", "12 min", "1 h 05 min".
juce::String durationPhrase (double seconds);
// Said after a time left that stands on the last update's pace.
extern const char* const keptPaceNote; // " at the last update's pace"


class ProgressPrinter
{
public:
    ProgressPrinter (std::FILE* out, bool isTerminal);

    void setText (const juce::String& text);
    void setValue (double value); // 0.0 .. 1.0
    void setVisible (bool visible);
    // Seconds left, or nothing while no estimate can be made; cleared when the bar hides.
    // fromKeptPace: the figure stands on the pace of the last update here, which it says.
    void setTimeLeft (std::optional<double> seconds, bool fromKeptPace = false);
    // What the module is doing, or empty.
    void setActivity (const juce::String& activity);
    // Draws what has changed since the last call.
    void update();
    // A line of its own, printed above the progress line.
    void printLine (const juce::String& line);
    // Ends the progress line so that later output starts on a fresh line.
    void finish();

    bool isVisible() const { return visible; }
    const juce::String& getText() const { return text; }

private:
    void render();
    juce::String barLine() const;
    juce::String plainLine() const;
    juce::String activityLine() const;
    void renderActivity();

    std::FILE* out;
    bool terminal;
    bool visible = false;
    bool lineOpen = false;
    bool changed = false;
    juce::String text;
    double value = 0.0;
    juce::String timeLeft; // as shown; empty: none
    juce::String lastPlain;
    juce::String activity, lastActivity;
};

} // namespace corvane::cli
