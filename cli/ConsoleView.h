#pragma once
// The workflow's view on a console: what the window would show becomes lines of
// text, the progress bar a redrawn line, a warning a message on standard error.
#include "cli/JsonLog.h"
#include "cli/ProgressPrinter.h"
#include "update/UpdateController.h"
#include "update/UpdateView.h"

#include <functional>

namespace corvane::cli
{
// The line that says how an update cut after `percent` % was verified goes on.
juce::String resumeHint (int percent);

class ConsoleView : public UpdateView
{
public:
    ConsoleView (std::FILE* out, bool outIsTerminal, std::FILE* err);

    void setText (ViewLabel label, const juce::String& text) override;
    void setTooltip (ViewLabel, const juce::String&) override {}
    void setTextColour (ViewLabel, juce::uint32) override {}
    void setVisible (ViewControl control, bool visible) override;
    void setEnabled (ViewControl control, bool enabled) override;
    void setProgress (double value) override;
    void setProgressText (const juce::String& text) override;
    void setProgressColour (juce::uint32) override {}
    void showWarning (const WarningReport& warning) override;
    void quit() override;

    // What the run has come to.
    bool updateEnabled() const { return updateButtonEnabled; }
    bool quitRequested() const { return quitAsked; }
    juce::String noticeText() const { return notice; }
    juce::String deviceVersion() const { return devVersionValue; }
    // The progress bar as shown: whether it is, and its text up to the first dot
    // ("Erasing", "Writing").
    bool progressShown() const { return progress.isVisible(); }
    juce::String progressPhase() const { return progress.getText().upToFirstOccurrenceOf (".", false, false); }

    // When set, every line shown and every warning also goes to the log.
    JsonLog* log = nullptr;

    // A new session after a relaunch starts with a fresh screen.
    void resetForNewSession();

    // A line on standard output.
    void printLine (const juce::String& line);
    // A message of the command line's own, on standard error.
    void printError (const juce::String& message);
    // A warning of the command line's own, on standard error; the caller logs its own event.
    void printWarning (const juce::String& message) { writeError (message); }
    // The running update's time left after the progress bar; nothing while none.
    void setTimeLeft (std::optional<double> seconds) { progress.setTimeLeft (seconds); }
    // The running update as the progress line follows it: its time left (and whether that
    // stands on the last update's pace) and what the module is doing.
    void followRun (const UpdateController& workflow);
    // Draws the progress line as the last handled event left it.
    void updateProgress() { progress.update(); }
    void endProgressLine()
    {
        progress.update();
        progress.finish();
    }

private:
    void writeError (const juce::String& message);

    ProgressPrinter progress;
    std::FILE* err;

    juce::String status, devVersionLabel, devVersionValue, fileVersionLabel, fileVersionValue, notice;
    bool updateButtonEnabled = false;
    bool quitAsked = false;
};

// The text the window shows when an update has completed.
using corvane::successText;

} // namespace corvane::cli
