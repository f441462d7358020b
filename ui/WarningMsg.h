#pragma once
// The modal warning box's content: the background picture, one line of white text, a
// smaller line of what the run knows about the warning (the file concerned) when there
// is one, and an OK button. A text too wide for its line is shown whole on more lines,
// the box growing below its header. The caller wraps it in a juce::DialogWindow and
// owns it while it shows.
#include "ui/FittingLabel.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
class warningMsg : public juce::Component, public juce::Button::Listener
{
public:
    warningMsg();
    ~warningMsg() override;

    void setMessage (const juce::String& text);
    // One line under the message; empty: none.
    void setContext (const juce::String& text);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    //==== for tests
    juce::String getMessage() const { return messageLabel->getText(); }
    juce::Button& getOkButton() { return *okButton; }
    FittingLabel& getMessageLabel() { return *messageLabel; }
    FittingLabel& getContextLabel() { return *contextLabel; }

    // Shows `text` (and `context` under it, if any) in a modal dialog titled `title`,
    // centred over `centreAround`, and returns when the user has closed it with OK, the
    // close button or Escape.
    static void showModal (const juce::String& title, const juce::String& text, juce::Component* centreAround,
                           const juce::String& context = {});

private:
    void placeChildren();

    std::unique_ptr<juce::ImageButton> okButton;
    std::unique_ptr<FittingLabel> messageLabel;
    std::unique_ptr<FittingLabel> contextLabel;
    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (warningMsg)
};

} // namespace corvane
