/*
 * Turns progress changes into console output. A new text or value only raises a flag, which
 * update() passes on to render() to redraw the terminal line or append a plain one. lineOpen tells
 * finish() whether a redrawn line still lacks its newline.
 */
#include "cli/ProgressPrinter.h"

namespace corvane::cli
{
namespace
{
constexpr int barWidth = 30;

int percentOf (double v)
{
    return (int) (juce::jlimit (0.0, 1.0, v) * 100.0); // truncated, as the window shows it
}
} // namespace

ProgressPrinter::ProgressPrinter (std::FILE* o, bool isTerminal) : out (o), terminal (isTerminal) {}

void ProgressPrinter::setText (const juce::String& t)
{
    if (t == text)
        return;
    text = t;
    changed = true;
}

void ProgressPrinter::setValue (double v)
{
    if (v == value)
        return;
    value = v;
    changed = true;
}

void ProgressPrinter::setVisible (bool v)
{
    if (v == visible)
        return;
    if (! v)
    {
        // Must come before visible is cleared, since render() draws nothing for a hidden bar.
        update(); // what the bar showed last before it goes
        visible = false;
        finish();
        return;
    }
    visible = true;
    changed = true;
}

void ProgressPrinter::update()
{
    if (changed)
        render();
}

juce::String ProgressPrinter::barLine() const
{
    // A value of 0.5 fills 15 of the 30 cells; the clamp keeps both repeat counts from going
    // negative.
    const int filled = (int) (juce::jlimit (0.0, 1.0, value) * barWidth);
    juce::String bar = "[" + juce::String::repeatedString ("#", filled)
                     + juce::String::repeatedString ("-", barWidth - filled) + "]";
    // The write progress text already carries its percentage.
    juce::String shown = text.endsWithChar ('%') ? text : text + " " + juce::String (percentOf (value)) + "%";
    return shown + " " + bar;
}

void ProgressPrinter::render()
{
    changed = false;
    if (! visible || text.isEmpty())
        return;

    if (terminal)
    {
        // Return to the line's start, then erase to its end, so that a shorter text leaves no
        // remains of a longer one.
        std::fprintf (out, "\r%s\x1b[K", barLine().toRawUTF8());
        lineOpen = true;
    }
    else
    {
        // Plain lines: only when the shown text or the whole percent changes.
        const auto line = text.endsWithChar ('%') ? text : text + " " + juce::String (percentOf (value)) + "%";
        // Values 0.421 and 0.429 both show 42%, so the second prints nothing.
        if (line == lastPlain)
            return;
        lastPlain = line;
        std::fprintf (out, "%s\n", line.toRawUTF8());
    }
    std::fflush (out);
}

void ProgressPrinter::printLine (const juce::String& line)
{
    update();
    finish();
    std::fprintf (out, "%s\n", line.toRawUTF8());
    std::fflush (out);
    // Puts the bar back below the new line; in plain mode lastPlain prevents a repeat.
    render();
}

void ProgressPrinter::finish()
{
    if (lineOpen)
    {
        std::fprintf (out, "\n");
        std::fflush (out);
        lineOpen = false;
    }
}

} // namespace corvane::cli
