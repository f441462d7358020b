#pragma once
// Shows the updater's progress bar on a console: one line redrawn in place on a
// terminal, plain lines (at most one per percent) on a pipe or a file.
//
// The workflow sets the text and the value one after the other, in either order,
// while it handles one event; drawing each change at once would show the new text
// with the old value (a stale "Writing... 100%" between erasing and writing, a bar
// that disagrees with its percentage). So changes are only noted, and update()
// draws the line once the whole event has been handled.
#include <juce_core/juce_core.h>
#include <cstdio>

namespace corvane::cli
{
class ProgressPrinter
{
public:
    ProgressPrinter (std::FILE* out, bool isTerminal);

    void setText (const juce::String& text);
    void setValue (double value); // 0.0 .. 1.0
    void setVisible (bool visible);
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

    std::FILE* out;
    bool terminal;
    bool visible = false;
    bool lineOpen = false;
    bool changed = false;
    juce::String text;
    double value = 0.0;
    juce::String lastPlain;
};

} // namespace corvane::cli
