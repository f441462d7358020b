#pragma once
// A question with two answers, in the look of the warning box: its background picture,
// white text, two light-blue buttons side by side under the text. The window's
// questions (the close question, the resume question) are each one of these with their
// own texts.
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
class Question : public juce::Component
{
public:
    enum class Answer
    {
        closed, // the title bar's close button or Escape
        first,  // the left button
        second  // the right button
    };

    Question (const juce::String& text, const juce::String& firstCaption, const juce::String& secondCaption);
    ~Question() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==== for tests
    juce::Button& getFirstButton() { return *firstButton; }
    juce::Button& getSecondButton() { return *secondButton; }
    juce::String getMessage() const { return messageLabel->getText(); }
    juce::Label& getMessageLabel() { return *messageLabel; }

    // Shows this question in a modal dialog titled `title`, centred over `centreAround`
    // (on the screen when that is not showing), and returns the answer.
    Answer askModally (const juce::String& title, juce::Component* centreAround);

private:
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::Button> firstButton;
    std::unique_ptr<juce::Button> secondButton;
    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Question)
};

} // namespace corvane
