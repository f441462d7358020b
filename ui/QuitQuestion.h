#pragma once
// The question a close request gets while the module's flash is being erased or
// written: quitting then leaves the module unusable until an update completes. Same
// look as the warning box: its background picture, white text, light-blue buttons.
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
class QuitQuestion : public juce::Component
{
public:
    QuitQuestion();
    ~QuitQuestion() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==== for tests
    juce::Button& getQuitButton() { return *quitButton; }
    juce::Button& getGoOnButton() { return *goOnButton; }
    juce::String getMessage() const { return messageLabel->getText(); }
    juce::Label& getMessageLabel() { return *messageLabel; }

    // Asks modally, centred over `centreAround`; true when the user chose to quit anyway.
    // The close button and Escape go on with the update.
    static bool ask (juce::Component* centreAround);

    static constexpr const char* title = "Update in progress";
    static constexpr const char* text = "Quitting now leaves the module unusable until an update completes. "
                                        "Go on, or quit anyway?";

private:
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::Button> goOnButton;
    std::unique_ptr<juce::Button> quitButton;
    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitQuestion)
};

} // namespace corvane
