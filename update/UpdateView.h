#pragma once
// What the workflow asks of whoever shows it: the window, the command-line front
// end, or a test recorder. The workflow decides; the view only shows. Every call
// comes on the message thread.
#include <juce_core/juce_core.h>

namespace corvane
{
// The texts the workflow writes.
enum class ViewLabel
{
    status,
    file,
    notice,
    devVersionLabel,
    devVersionValue,
    fileVersionLabel,
    fileVersionValue
};

// The parts of the screen the workflow shows, hides, enables or disables.
enum class ViewControl
{
    statusLabel,
    fileLabel,
    noticeLabel,
    updateButton,
    browseButton,
    modelBox,
    progressBar
};

// A warning as the workflow raises it: the event code (-1 for a warning of no event),
// the dialog's title and text exactly as the window shows them, one line of what the
// run knows about it (the file concerned, the sizes that did not fit; may be empty),
// and whether the program ends once it is closed.
struct WarningReport
{
    int32_t code = -1;
    juce::String title;
    juce::String text;
    juce::String context;
    bool endsProgram = false;
    // An update that ended here has recorded this share of the image as verified: an
    // update of the same image can continue from there (-1: nothing to continue).
    int resumablePercent = -1;
};

class UpdateView
{
public:
    virtual ~UpdateView() = default;

    // Sets a label's text without a change notification.
    virtual void setText (ViewLabel label, const juce::String& text) = 0;
    virtual void setTooltip (ViewLabel label, const juce::String& text) = 0;
    virtual void setTextColour (ViewLabel label, juce::uint32 argb) = 0;

    virtual void setVisible (ViewControl control, bool visible) = 0;
    virtual void setEnabled (ViewControl control, bool enabled) = 0;

    // The progress bar: value 0.0 to 1.0; an empty text lets the bar show its percentage.
    virtual void setProgress (double value) = 0;
    virtual void setProgressText (const juce::String& text) = 0;
    virtual void setProgressColour (juce::uint32 argb) = 0;

    // Shows a warning and returns once the user has closed it (a modal dialog in
    // the window). Posted events may be handled while it is open.
    virtual void showWarning (const WarningReport& warning) = 0;

    // Asks the program to end. The workflow does nothing more afterwards. (A relaunch,
    // after the module was told to switch to its updater, goes to the Platform, and a
    // quit follows at once.)
    virtual void quit() = 0;
};

} // namespace corvane
