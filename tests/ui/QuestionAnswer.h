#pragma once
// Answers the window's next question (the close question, the resume question) from
// inside its modal loop, the way a user would, and records its title and text. Armed
// before the click that opens it: it looks again on each message until one is open.
#include "ui/Question.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

namespace corvane::test
{
class QuestionAnswer
{
public:
    enum class With
    {
        first,  // the left button (GO ON, RESUME)
        second, // the right button (QUIT, START OVER)
        closeButton,
        escape
    };

    struct Seen
    {
        juce::String title;
        juce::String text;
        juce::String firstCaption, secondCaption;
    };

    // `first` runs in the question's modal loop before the answer.
    void next (With how, std::function<void()> first = {})
    {
        juce::MessageManager::callAsync ([this, how, first] { tryAnswer (how, first, 0); });
    }

    std::vector<Seen> seen;

private:
    void tryAnswer (With how, std::function<void()> first, int attempt)
    {
        auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
        auto* question = dialog != nullptr ? dynamic_cast<Question*> (dialog->getContentComponent()) : nullptr;
        if (question == nullptr)
        {
            // No question (yet): the clicks and the checks before it are a few messages.
            if (attempt < 200)
                juce::MessageManager::callAsync ([this, how, first, attempt] { tryAnswer (how, first, attempt + 1); });
            return;
        }
        if (first)
            first();
        seen.push_back ({ dialog->getName(), question->getMessage(), question->getFirstButton().getButtonText(),
                          question->getSecondButton().getButtonText() });
        switch (how)
        {
            case With::first: question->getFirstButton().triggerClick(); break;
            case With::second: question->getSecondButton().triggerClick(); break;
            case With::closeButton: dialog->getCloseButton()->triggerClick(); break;
            case With::escape:
                if (auto* peer = dialog->getPeer())
                    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
                break;
        }
    }
};

} // namespace corvane::test
