#pragma once
// Closes the next modal warning from inside its own modal loop, the way a user would:
// with OK, the title bar's close button or Escape, and records its title and text.
#include "ui/WarningMsg.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace corvane::test
{
enum class CloseWith
{
    ok,
    closeButton,
    escape
};

struct SeenWarning
{
    juce::String title;
    juce::String text;
    juce::String context; // the smaller line under the text; empty when there is none
    bool contextShown = false;
    bool closed = false;
};

class WarningCloser
{
public:
    // Arms the closer for the next warning (warnings are handled one after another).
    void closeNext (CloseWith how) { pending.push_back (how); }

    // Called as a warning opens: the closer runs as a posted message of its modal loop.
    void post()
    {
        juce::MessageManager::callAsync ([this] { tryClose (0); });
    }

    std::vector<SeenWarning> seen;

private:
    void tryClose (int attempt)
    {
        auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
        auto* content = dialog != nullptr ? dynamic_cast<warningMsg*> (dialog->getContentComponent()) : nullptr;
        if (content == nullptr)
        {
            if (attempt < 10)
                juce::MessageManager::callAsync ([this, attempt] { tryClose (attempt + 1); });
            return;
        }
        const auto how = pending.empty() ? CloseWith::ok : pending.front();
        if (! pending.empty())
            pending.erase (pending.begin());
        seen.push_back ({ dialog->getName(), content->getMessage(), content->getContextLabel().getText(),
                          content->getContextLabel().isShowing(), true });

        switch (how)
        {
            case CloseWith::ok: content->getOkButton().triggerClick(); break;
            case CloseWith::closeButton: dialog->getCloseButton()->triggerClick(); break;
            case CloseWith::escape:
                if (auto* peer = dialog->getPeer())
                    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
                break;
        }
    }

    std::vector<CloseWith> pending;
};

} // namespace corvane::test
