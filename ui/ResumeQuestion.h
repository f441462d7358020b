#pragma once
// The question an accepted image gets when the working folder holds the record of an
// interrupted update of that same image: go on from where it stopped, or write it all.
#include "ui/Question.h"

namespace corvane
{
class ResumeQuestion : public Question
{
public:
    explicit ResumeQuestion (int percent) : Question (textFor (percent), "RESUME", "START OVER") {}

    //==== for tests
    juce::Button& getResumeButton() { return getFirstButton(); }
    juce::Button& getStartOverButton() { return getSecondButton(); }

    enum class Choice
    {
        resume,
        startOver // START OVER, the close button or Escape: nothing is resumed
    };
    // Asks modally, centred over `centreAround`.
    static Choice ask (int percent, juce::Component* centreAround)
    {
        ResumeQuestion question (percent);
        return question.askModally (title, centreAround) == Answer::first ? Choice::resume : Choice::startOver;
    }

    static juce::String textFor (int percent)
    {
        // The first line as it always was; the second says what RESUME does first.
        return "An update of this image stopped at " + juce::String (percent) + " %.\nRESUME compares it first, then writes the rest.";
    }
    static constexpr const char* title = "Interrupted update";
};

} // namespace corvane
