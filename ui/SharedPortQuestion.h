#pragma once
// The question UPDATE gets while other programs are connected to the module's MIDI
// ports: one that sends the module clock, or holds what it answers, can spoil the
// update. The user closes it first (CANCEL), or goes on anyway.
#include "ui/Question.h"

namespace corvane
{
class SharedPortQuestion : public Question
{
public:
    explicit SharedPortQuestion (const juce::StringArray& programs) : Question (textFor (programs), "GO ON", "CANCEL") {}

    //==== for tests
    juce::Button& getGoOnButton() { return getFirstButton(); }
    juce::Button& getCancelButton() { return getSecondButton(); }

    // Asks modally, centred over `centreAround`; true when the user chose to go on.
    // CANCEL, the close button and Escape start nothing.
    static bool ask (const juce::StringArray& programs, juce::Component* centreAround)
    {
        SharedPortQuestion question (programs);
        return question.askModally (title, centreAround) == Answer::first;
    }

    // Two lines that fit the box unsqueezed: the names are cut short where they would not.
    static juce::String textFor (const juce::StringArray& programs)
    {
        if (programs.isEmpty())
            return "Another program is on the module's port.\nUpdate anyway?";
        auto names = programs.joinIntoString (", ");
        if (names.length() > maxNamesLength)
            names = names.substring (0, maxNamesLength - 1).trimEnd() + juce::String::fromUTF8 ("\xe2\x80\xa6");
        return "Another program is on the module's port:\n" + names + ". Update anyway?";
    }
    static constexpr const char* title = "Module's port in use";
    static constexpr int maxNamesLength = 24;
};

} // namespace corvane
