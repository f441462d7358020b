/*
 * Keeps in memory what the workflow sends to its view, so a test can check it without a window.
 * Labels and controls go into maps that hold the latest value, while progress, progress texts and
 * warnings are also appended to lists, so a test can check their order. The query methods read
 * those maps and lists and give an empty or false answer for what was never set.
 */
#pragma once
// A view that records what the workflow shows, for tests.
#include "support/RecordingPlatform.h"
#include "update/UpdateView.h"

#include <functional>
#include <map>
#include <vector>

namespace corvane::test
{
struct Warning
{
    juce::String title;
    juce::String text;
};

class RecorderView : public UpdateView
{
public:
    void setText (ViewLabel label, const juce::String& text) override { texts[label] = text; }
    void setTooltip (ViewLabel label, const juce::String& text) override { tooltips[label] = text; }
    void setTextColour (ViewLabel label, juce::uint32 argb) override { colours[label] = argb; }
    void setVisible (ViewControl control, bool visible) override { shown[control] = visible; }
    void setEnabled (ViewControl control, bool enabled) override { enabled_[control] = enabled; }
    void setProgress (double value) override
    {
        progress = value;
        progressValues.push_back (value);
    }
    void setProgressText (const juce::String& text) override
    {
        progressText = text;
        progressTexts.push_back (text);
    }
    void setProgressColour (juce::uint32 argb) override { progressColour = argb; }
    void showWarning (const WarningReport& warning) override
    {
        // Both lists are filled before onWarning runs, so the callback can already read this
        // warning through lastWarning() or reports.
        warnings.push_back ({ warning.title, warning.text });
        reports.push_back (warning);
        if (onWarning)
            onWarning();
    }
    void quit() override { ++quits; }

    juce::String text (ViewLabel label) const
    {
        // Uses find because operator[] would insert an entry and cannot be called in a const
        // method. A label never set and one set to empty text both give an empty string; look in
        // texts to tell them apart.
        auto it = texts.find (label);
        return it == texts.end() ? juce::String() : it->second;
    }
    bool isEnabled (ViewControl control) const
    {
        auto it = enabled_.find (control);
        // False also for a control the workflow never touched, so a test that needs an explicit
        // disable has to look in enabled_ itself.
        return it != enabled_.end() && it->second;
    }
    bool isVisible (ViewControl control) const
    {
        auto it = shown.find (control);
        return it != shown.end() && it->second;
    }
    juce::String lastWarning() const { return warnings.empty() ? juce::String() : warnings.back().text; }

    std::map<ViewLabel, juce::String> texts;
    std::map<ViewLabel, juce::String> tooltips;
    std::map<ViewLabel, juce::uint32> colours;
    std::map<ViewControl, bool> shown;
    std::map<ViewControl, bool> enabled_;
    double progress = 0.0;
    std::vector<double> progressValues; // every value the bar was set to
    juce::String progressText;
    std::vector<juce::String> progressTexts;
    juce::uint32 progressColour = 0;
    std::vector<Warning> warnings;
    std::vector<WarningReport> reports;
    // Optional; runs inside showWarning, before the workflow gets control back, so a test can act
    // while the warning is being shown.
    std::function<void()> onWarning;
    int quits = 0;
};

} // namespace corvane::test
