#include "cli/ProgressPrinter.h"

#include <cmath>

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

const char* const keptPaceNote = " at the last update's pace";

juce::String durationPhrase (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        return {};
    // Beyond 99 hours an estimate says nothing anyone acts on closer than that.
    const auto whole = std::max<int64_t> (1, (int64_t) std::llround (std::min (seconds, 99.0 * 3600.0)));
    if (whole < 60)
        return juce::String (whole) + " s";
    const auto minutes = (whole + 30) / 60;
    if (minutes < 60)
        return juce::String (minutes) + " min";
    return juce::String (minutes / 60) + " h " + juce::String (minutes % 60).paddedLeft ('0', 2) + " min";
}

juce::String timeLeftPhrase (double seconds)
{
    const auto duration = durationPhrase (seconds);
    return duration.isEmpty() ? duration : duration + " left";
}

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
        update(); // what the bar showed last before it goes
        visible = false;
        timeLeft = {};
        finish();
        return;
    }
    visible = true;
    changed = true;
}

void ProgressPrinter::setTimeLeft (std::optional<double> seconds, bool fromKeptPace)
{
    auto shown = seconds ? timeLeftPhrase (*seconds) : juce::String();
    if (shown.isNotEmpty() && fromKeptPace)
        shown << keptPaceNote;
    if (shown == timeLeft)
        return;
    timeLeft = shown;
    // A pipe gets no line of its own for a new time: it goes with the next percent.
    changed = changed || terminal;
}

void ProgressPrinter::setActivity (const juce::String& a)
{
    if (a == activity)
        return;
    activity = a;
    // Shown on its own line until the bar shows; on a terminal also after it.
    changed = changed || terminal || ! visible;
}

void ProgressPrinter::update()
{
    if (changed)
        render();
}

juce::String ProgressPrinter::barLine() const
{
    const int filled = (int) (juce::jlimit (0.0, 1.0, value) * barWidth);
    juce::String bar = "[" + juce::String::repeatedString ("#", filled)
                     + juce::String::repeatedString ("-", barWidth - filled) + "]";
    const auto& after = timeLeft.isNotEmpty() ? timeLeft : activity;
    return plainLine() + " " + bar + (after.isEmpty() ? "" : " " + after);
}

juce::String ProgressPrinter::activityLine() const
{
    return activity + (timeLeft.isEmpty() ? "" : ", " + timeLeft);
}

juce::String ProgressPrinter::plainLine() const
{
    // The write progress text already carries its percentage.
    return text.endsWithChar ('%') ? text : text + " " + juce::String (percentOf (value)) + "%";
}

void ProgressPrinter::render()
{
    changed = false;
    if (! visible || text.isEmpty())
    {
        renderActivity();
        return;
    }

    if (terminal)
    {
        std::fprintf (out, "\r%s\x1b[K", barLine().toRawUTF8());
        lineOpen = true;
    }
    else
    {
        // Plain lines: only when the shown text or the whole percent changes.
        const auto line = plainLine();
        if (line == lastPlain)
            return;
        lastPlain = line;
        std::fprintf (out, "%s\n", (timeLeft.isEmpty() ? line : line + ", " + timeLeft).toRawUTF8());
    }
    std::fflush (out);
}

void ProgressPrinter::renderActivity()
{
    if (activity.isEmpty())
    {
        if (terminal && lineOpen)
        {
            // The update is over: its last activity is no longer so.
            std::fprintf (out, "\r\x1b[K");
            std::fflush (out);
            lineOpen = false;
        }
        return;
    }
    const auto line = activityLine();
    if (terminal)
    {
        std::fprintf (out, "\r%s\x1b[K", line.toRawUTF8());
        lineOpen = true;
    }
    else
    {
        // A pipe gets a line when the activity changes, not for a new time.
        if (activity == lastActivity)
            return;
        lastActivity = activity;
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
