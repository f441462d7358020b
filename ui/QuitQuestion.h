#pragma once
// The question a close request gets while the module's flash is being erased or
// written: quitting then leaves the module unusable until an update completes.
#include "ui/Question.h"

namespace corvane
{
class QuitQuestion : public Question
{
public:
    QuitQuestion() : Question (text, "GO ON", "QUIT") {}

    //==== for tests
    juce::Button& getGoOnButton() { return getFirstButton(); }
    juce::Button& getQuitButton() { return getSecondButton(); }

    // Asks modally, centred over `centreAround`; true when the user chose to quit anyway.
    // The close button and Escape go on with the update.
    static bool ask (juce::Component* centreAround)
    {
        QuitQuestion question;
        return question.askModally (title, centreAround) == Answer::second;
    }

    static constexpr const char* title = "Update in progress";
    static constexpr const char* text = "Quitting now leaves the module unusable until an update completes. "
                                        "Go on, or quit anyway?";
};

} // namespace corvane
