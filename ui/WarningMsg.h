#pragma once
// The modal warning box's content: the background picture, one line of white text and
// an OK button. The caller wraps it in a juce::DialogWindow and owns it while it shows.
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
class warningMsg : public juce::Component, public juce::Button::Listener
{
public:
    warningMsg();
    ~warningMsg() override;

    void setMessage (const juce::String& text);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    //==== for tests
    juce::String getMessage() const { return messageLabel->getText(); }
    juce::Button& getOkButton() { return *okButton; }

    // Shows `text` in a modal dialog titled `title`, centred over `centreAround`, and
    // returns when the user has closed it with OK, the close button or Escape.
    static void showModal (const juce::String& title, const juce::String& text, juce::Component* centreAround);

private:
    std::unique_ptr<juce::ImageButton> okButton;
    std::unique_ptr<juce::Label> messageLabel;
    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (warningMsg)
};

} // namespace corvane
