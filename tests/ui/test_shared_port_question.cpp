// Covers: ui/MainComponent.cpp (UPDATE with another program on the module's ports), ui/SharedPortQuestion.h
#include "ScreenFixture.h"
#include "ui/SharedPortQuestion.h"

namespace corvane::test
{
using With = QuestionAnswer::With;

// UPDATE with a monitor on the module's port asks first, naming it: GO ON updates, and
// every other answer starts nothing and leaves UPDATE usable.
TEST_F (ScreenFixture, UpdateWithAnotherProgramOnTheModulesPortAsksWhetherToGoOn)
{
    const std::pair<With, bool> cases[] = {
        { With::second, false }, { With::closeButton, false }, { With::escape, false }, { With::first, true } };
    for (const auto& [answer, updates] : cases)
    {
        SCOPED_TRACE ((int) answer);
        window = nullptr;
        questions.seen.clear();
        plugModule();
        openWindow();
        settle();
        ASSERT_TRUE (bus.connectOtherProgram (PortDirection::input, module->portName(), "Midi Monitor"));
        selectModel (demo.model);
        browse (demo.image);
        questions.next (answer);
        click (screen->getUpdateButton());
        ASSERT_EQ (questions.seen.size(), 1u);
        EXPECT_EQ (questions.seen[0].title, "Module's port in use");
        EXPECT_EQ (questions.seen[0].text, "Another program is on the module's port:\nMidi Monitor. Update anyway?");
        EXPECT_EQ (questions.seen[0].firstCaption, "GO ON");
        EXPECT_EQ (questions.seen[0].secondCaption, "CANCEL");
        if (updates)
        {
            ASSERT_TRUE (settleUntil ([this] { return screen->getProgressText().startsWith ("Writing...."); }));
            continue;
        }
        settle();
        EXPECT_FALSE (screen->workflow().isUpdating());
        EXPECT_FALSE (screen->workflow().hasFlashBeenTouched());
        EXPECT_TRUE (screen->getUpdateButton().isEnabled());
        EXPECT_TRUE (closer.seen.empty());
    }
}

// Each of the question's two lines fits the box unsqueezed, however long the names.
TEST (SharedPortQuestionText, NamesTooLongForTheLineAreCutShort)
{
    const juce::StringArray namesCases[] = { { "aseqdump" }, {}, { "Ableton Live 11 Suite", "MIDI-OX", "Bome MIDI Translator Pro" } };
    for (const auto& names : namesCases)
    {
        SharedPortQuestion question (names);
        const auto& label = question.getMessageLabel();
        const auto lines = juce::StringArray::fromLines (question.getMessage());
        ASSERT_EQ (lines.size(), 2) << question.getMessage();
        for (const auto& line : lines)
            EXPECT_LT (label.getFont().getStringWidthFloat (line),
                       (float) label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth())
                << line;
    }
    EXPECT_EQ (SharedPortQuestion::textFor ({}), "Another program is on the module's port.\nUpdate anyway?");
}

} // namespace corvane::test
