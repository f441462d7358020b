// Covers: app/WaveProgrammerApplication.cpp, app/WindowOptions.cpp, ui/MainComponent.cpp, ui/PathLabel.cpp, ui/Question.cpp, ui/QuitQuestion.h, ui/ResumeQuestion.h, ui/TimeLeftText.cpp, ui/WarningMsg.cpp, update/EventCodes.h, update/EventHandling.cpp, update/FirmwareChecks.cpp, update/StepMachine.cpp, update/WarningContext.cpp, update/WorkFolderLock.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// Every text the program writes is drawn whole where it shows. A text of fixed words
// fits its label's one line at the label's font, squeezed at most to JUCE's default
// minimum horizontal scale; a text that carries a path (or the long success text) is
// shown whole on the lines its label grows to, inside the dialog or window, never cut.
#include "ScreenFixture.h"
#include "app/WindowOptions.h"
#include "ui/QuitQuestion.h"
#include "ui/ResumeQuestion.h"
#include "ui/TimeLeftText.h"
#include "update/EventCodes.h"
#include "update/FirmwareChecks.h"
#include "update/WarningContext.h"
#include "update/WorkFolderLock.h"

#include <set>

namespace corvane::test
{
namespace
{
juce::Rectangle<int> textArea (const juce::Label& label)
{
    return label.getBorderSize().subtractedFrom (label.getLocalBounds());
}

// JUCE's measure: the text's one line at the label's font, squeezed to the default
// minimum horizontal scale, is narrower than the label's text area, and the label kept
// its designed place for it.
::testing::AssertionResult fitsOneLine (const juce::Label& label, const juce::String& text)
{
    const auto width = label.getFont().getStringWidthFloat (text);
    auto* fitting = dynamic_cast<const FittingLabel*> (&label);
    if ((fitting == nullptr || ! fitting->isWrapped())
        && width * juce::Font::getDefaultMinimumHorizontalScaleFactor() < (float) textArea (label).getWidth())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" is " << width << " px at font " << label.getFont().getHeight()
                                         << (fitting != nullptr && fitting->isWrapped() ? ", too wide for its label's line"
                                                                                         : ", the label's line ")
                                         << textArea (label).getWidth() << " px";
}

// Text lines the label takes.
int linesOf (const juce::Label& label) { return (int) ((float) textArea (label).getHeight() / label.getFont().getHeight()); }

// What the label draws, laid out as its look-and-feel lays it out: every character of
// the text (a cut line ends in an ellipsis instead), inside the label, and the label
// inside its parent.
::testing::AssertionResult drawnWhole (const juce::Label& label)
{
    const auto area = textArea (label).toFloat();
    const auto font = label.getFont();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          label.getJustificationType(), juce::jmax (1, (int) (area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    juce::String drawn;
    for (auto& glyph : glyphs)
        if (! glyph.isWhitespace())
            drawn += juce::String::charToString (glyph.getCharacter());
    const auto text = label.getText();
    if (drawn != text.removeCharacters (" \t\r\n"))
        return ::testing::AssertionFailure() << "drawn \"" << drawn << "\" for \"" << text << "\"";
    const auto inked = glyphs.getBoundingBox (0, -1, false);
    if (inked.getY() < area.getY() - 0.5f || inked.getBottom() > area.getBottom() + 0.5f)
        return ::testing::AssertionFailure() << "\"" << text << "\" runs over its label's top or bottom";
    if (auto* parent = label.getParentComponent(); parent != nullptr && ! parent->getLocalBounds().contains (label.getBounds()))
        return ::testing::AssertionFailure() << "the label of \"" << text << "\" reaches out of its parent";
    return ::testing::AssertionSuccess();
}

// A path deep enough that no line takes it whole.
juce::File deepFolder (const juce::File& base)
{
    return base.getChildFile ("Firmware updates for the drum module")
        .getChildFile ("downloaded from the vendor's support pages")
        .getChildFile ("Corvane Kp700 release of the second quarter");
}

// The one-line text fits; the box keeps its designed size and its OK button's place.
void expectDesignedBox (warningMsg& box)
{
    EXPECT_EQ (box.getHeight(), 218);
    EXPECT_EQ (box.getOkButton().getY(), 152);
}

// A grown box: its labels one under the other, then OK, all inside the box.
void expectGrownBox (warningMsg& box)
{
    auto bottom = box.getMessageLabel().getBottom();
    if (box.getContextLabel().isVisible())
    {
        EXPECT_GE (box.getContextLabel().getY(), bottom);
        bottom = box.getContextLabel().getBottom();
    }
    EXPECT_GE (box.getOkButton().getY(), bottom);
    EXPECT_LE (box.getOkButton().getBottom(), box.getHeight());
}
} // namespace

TEST (TextFit, EveryWarningOfTheTableOnItsOneLine)
{
    warningMsg box;
    for (const auto& warning : eventWarnings())
    {
        SCOPED_TRACE (warning.code);
        box.setMessage (warning.text);
        EXPECT_TRUE (fitsOneLine (box.getMessageLabel(), warning.text));
        EXPECT_TRUE (drawnWhole (box.getMessageLabel()));
        expectDesignedBox (box);
    }
}

TEST (TextFit, AWarningWithALongPathIsShownWholeOnMoreLines)
{
    const auto folder = deepFolder (juce::File ("/home/someone"));
    const juce::String texts[] = {
        WorkFolderLock::inUseText (folder),
        juce::String (warningForEvent (event::noDriverLeft)->text) + folder.getChildFile ("Drivers").getFullPathName(),
        ignoredArgumentsText ({ folder.getChildFile ("Kp700_V2.00.bin").getFullPathName() }),
    };
    warningMsg box;
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        box.setMessage (text);
        EXPECT_TRUE (box.getMessageLabel().isWrapped());
        EXPECT_GE (linesOf (box.getMessageLabel()), 2);
        EXPECT_TRUE (drawnWhole (box.getMessageLabel()));
        expectGrownBox (box);
    }
    // The lock warning's advice shows, on its own line or with the path's end.
    box.setMessage (texts[0]);
    EXPECT_TRUE (drawnWhole (box.getMessageLabel()));

    // Back to a short text: the designed box again.
    box.setMessage ("Device has no response!");
    EXPECT_FALSE (box.getMessageLabel().isWrapped());
    expectDesignedBox (box);
}

TEST (TextFit, TheIgnoredArgumentsNoticeOfAMistypedOptionOnItsOneLine)
{
    warningMsg box;
    const auto text = ignoredArgumentsText ({ "--virtual-modul", "qzt242" });
    box.setMessage (text);
    EXPECT_TRUE (fitsOneLine (box.getMessageLabel(), text));
    EXPECT_TRUE (drawnWhole (box.getMessageLabel()));
    expectDesignedBox (box);
}

TEST (TextFit, TheQuitQuestionsTextsAndCaptions)
{
    QuitQuestion question;
    EXPECT_EQ (question.getMessage(), QuitQuestion::text);
    EXPECT_TRUE (drawnWhole (question.getMessageLabel()));
    // The captions are drawn unsqueezed and uncut in the buttons' rounded faces.
    const juce::Font captionFont (17.0f, juce::Font::bold);
    for (auto* button : { &question.getGoOnButton(), &question.getQuitButton() })
        EXPECT_LT (captionFont.getStringWidthFloat (button->getButtonText()), (float) button->getWidth() - 16.0f)
            << button->getButtonText();
}

// The resume question at its widest percent: its text whole, its captions unsqueezed in
// buttons side by side inside the box.
TEST (TextFit, TheResumeQuestionsTextAndCaptions)
{
    ResumeQuestion question (100);
    EXPECT_EQ (question.getMessage(), "An update of this image stopped at 100 %.\nRESUME compares it first, then writes the rest.");
    EXPECT_TRUE (drawnWhole (question.getMessageLabel()));
    // Each line on a line of its own: the label does not squeeze its text.
    const auto& label = question.getMessageLabel();
    for (const auto& line : juce::StringArray::fromLines (question.getMessage()))
        EXPECT_LT (label.getFont().getStringWidthFloat (line), (float) textArea (label).getWidth()) << line;
    const juce::Font captionFont (17.0f, juce::Font::bold);
    for (auto* button : { &question.getResumeButton(), &question.getStartOverButton() })
    {
        EXPECT_LT (captionFont.getStringWidthFloat (button->getButtonText()), (float) button->getWidth() - 16.0f)
            << button->getButtonText();
        EXPECT_TRUE (question.getLocalBounds().contains (button->getBounds())) << button->getButtonText();
    }
    EXPECT_LT (question.getResumeButton().getRight(), question.getStartOverButton().getX());
}

// The time left, at its longest, on its one line under the progress bar.
TEST_F (ScreenFixture, TheTimeLeftFitsItsLine)
{
    plugModule();
    auto& s = openWindow();
    for (const double seconds : { 20.0, 59.0 * 60.0, 98.0 * 3600.0 + 58.0 * 60.0 })
    {
        const auto text = timeLeftText (seconds);
        SCOPED_TRACE (text);
        s.getTimeLeftLabel().setText (text, juce::dontSendNotification);
        EXPECT_TRUE (fitsOneLine (s.getTimeLeftLabel(), text));
        EXPECT_TRUE (drawnWhole (s.getTimeLeftLabel()));
    }
}

TEST_F (ScreenFixture, NoticesAndTheSuccessTextShowWholeOnTheScreen)
{
    plugModule();
    auto& s = openWindow();
    settle();
    auto& notice = s.getNoticeLabel();
    for (const auto& text : firmwareNotices())
    {
        SCOPED_TRACE (text);
        notice.setText (text, juce::dontSendNotification);
        EXPECT_TRUE (fitsOneLine (notice, text));
        EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (168, 144, 320, 32));
        EXPECT_TRUE (drawnWhole (notice));
    }

    // The success text is longer than any line of the window: it is shown on the lines
    // its label takes, inside the window and clear of the version lines.
    notice.setText (successText, juce::dontSendNotification);
    EXPECT_GT (notice.getFont().getStringWidthFloat (successText), (float) s.getWidth());
    EXPECT_TRUE (drawnWhole (notice));
    EXPECT_LE (notice.getRight(), s.getWidth());
    EXPECT_LE (notice.getBottom(), s.getDevVersionLabel().getY() - 8); // clear of the version lines

    notice.setText ({}, juce::dontSendNotification);
    EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (168, 144, 320, 32));

    // The screen's own texts on its labels.
    EXPECT_TRUE (fitsOneLine (s.getStatusLabel(), s.getStatusLabel().getText()));
    browse (demo.image); // named for another model: the file label's hint
    EXPECT_EQ (s.getFileLabel().getText(), "Please chose right file.");
    EXPECT_TRUE (fitsOneLine (s.getFileLabel(), s.getFileLabel().getText()));
}

// A path too long for the file label loses folders from its middle, never its name; a
// name too long by itself loses characters from its middle. Here a text fits when it
// has at most `width` characters.
TEST (TextFit, ALongPathIsShortenedBeforeItsFileName)
{
    const auto e = juce::String::charToString (0x2026);
    const juce::String deep = "/home/me/Downloads/firmware/Kp800_V2.00.bin";
    struct Case
    {
        juce::String path;
        int width;
        juce::String shown;
    };
    const Case cases[] = {
        { deep, 43, deep },
        { deep, 42, e + "/me/Downloads/firmware/Kp800_V2.00.bin" }, // the nearer folders before the first
        { deep, 38, e + "/Downloads/firmware/Kp800_V2.00.bin" },
        { deep, 32, "/home/" + e + "/firmware/Kp800_V2.00.bin" },
        { deep, 31, e + "/firmware/Kp800_V2.00.bin" },
        { deep, 23, "/home/" + e + "/Kp800_V2.00.bin" },
        { deep, 22, e + "/Kp800_V2.00.bin" },
        { deep, 15, "Kp800_V" + e + ".00.bin" },
        { deep, 5, "Kp" + e + "in" },
        { deep, 1, e },
        { "C:\\Users\\me\\Kp800_V2.00.bin", 23, "C:\\" + e + "\\me\\Kp800_V2.00.bin" },
        { "C:\\Users\\me\\Kp800_V2.00.bin", 20, e + "\\me\\Kp800_V2.00.bin" },
        { "Kp800_V2.00.bin", 9, "Kp80" + e + ".bin" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path + " in " + juce::String (c.width));
        EXPECT_EQ (PathLabel::shortened (c.path, [&c] (const juce::String& t) { return t.length() <= c.width; }), c.shown);
    }
    // At every width: never wider, and the whole name wherever "…/" and the name fit.
    for (int width = 1; width <= deep.length(); ++width)
    {
        const auto shown = PathLabel::shortened (deep, [width] (const juce::String& t) { return t.length() <= width; });
        EXPECT_LE (shown.length(), width);
        if (width >= juce::String ("/Kp800_V2.00.bin").length() + 1)
        {
            EXPECT_TRUE (shown.endsWith ("/Kp800_V2.00.bin")) << shown;
        }
    }
}

// The chosen path on the screen: whole in the label's text and tooltip, drawn inside the
// window with its file name at the end.
TEST_F (ScreenFixture, TheChosenPathShowsItsFileNameInsideTheWindow)
{
    const auto image = deepFolder (work).getChildFile (demo.image.getFileName());
    ASSERT_TRUE (image.getParentDirectory().createDirectory());
    ASSERT_TRUE (demo.image.copyFileTo (image));
    plugModule();
    auto& s = openWindow();
    settle();
    selectModel (demo.model);
    browse (image);
    auto& label = s.getFileLabel();
    ASSERT_EQ (label.getText(), image.getFullPathName());
    EXPECT_EQ (label.getTooltip(), image.getFullPathName());

    const auto drawn = label.drawnText();
    EXPECT_NE (drawn, label.getText());
    EXPECT_TRUE (drawn.endsWith ("/" + image.getFileName())) << drawn;
    EXPECT_TRUE (drawn.contains (juce::String::charToString (0x2026))) << drawn;
    const auto area = label.visibleTextArea();
    EXPECT_LE (label.getFont().getStringWidthFloat (drawn), (float) area.getWidth());
    EXPECT_LE (label.getX() + area.getRight(), s.getWidth());
    EXPECT_FALSE (label.createComponentSnapshot (label.getLocalBounds()).isNull());

    // A short path is drawn as it is.
    label.setText ("No file selected", juce::dontSendNotification);
    EXPECT_EQ (label.drawnText(), "No file selected");
}

// Every context line the run can add to a warning, taken from the run's own function
// at each step of an update, for every event code.
TEST_F (ScreenFixture, EveryContextLineOfAWarningShowsWholeUnderIt)
{
    plugModule();
    auto& s = openWindow();
    std::set<juce::String> lines;
    const auto collect = [&]
    {
        for (int code = -1; code < 128; ++code)
            if (auto line = warningContext (code, s.workflow()); line.isNotEmpty())
                lines.insert (line);
        lines.insert ("the module stopped answering while " + currentActivity (s.workflow()));
        return false;
    };
    settleUntil (collect);
    selectModel (demo.model);
    browse (demo.image);
    s.getUpdateButton().triggerClick();
    settleUntil (collect); // the whole update, every message
    ASSERT_TRUE (s.getNoticeLabel().getText().startsWith ("Your firmware has been updated."));
    ASSERT_GE (lines.size(), 5u);

    warningMsg box;
    box.setMessage ("Device has no response!");
    for (const auto& line : lines)
    {
        SCOPED_TRACE (line);
        box.setContext (line);
        EXPECT_TRUE (box.getContextLabel().isVisible());
        EXPECT_TRUE (drawnWhole (box.getContextLabel()));
        EXPECT_TRUE (drawnWhole (box.getMessageLabel()));
        if (line.contains (work.getFullPathName()))
        {
            expectGrownBox (box); // a path: on as many lines as it takes
            continue;
        }
        if (line.contains (".bin") || line.contains (".rom"))
        {
            // A file's name (with sizes): two lines at most.
            EXPECT_LE (linesOf (box.getContextLabel()), 2);
            expectGrownBox (box);
            continue;
        }
        EXPECT_TRUE (fitsOneLine (box.getContextLabel(), line));
        expectDesignedBox (box);
    }
    box.setContext ({});
    EXPECT_FALSE (box.getContextLabel().isVisible());
    expectDesignedBox (box);
}

// The window says a warning's context under its text, as the command line does.
TEST_F (ScreenFixture, TheWarningDialogShowsTheRunsContextLine)
{
    plugModule();
    auto& s = openWindow();
    settle();
    ASSERT_TRUE (writeDemoImage());
    // The module falls silent: the link's ticks run out without its answers.
    for (int i = 0; i < 40 && closer.seen.empty(); ++i)
    {
        s.workflow().link().timerCallback();
        pumpMessages();
    }
    ASSERT_EQ (closer.seen.size(), 1u);
    EXPECT_EQ (closer.seen[0].text, "Device has no response!");
    EXPECT_TRUE (closer.seen[0].context.startsWith ("the module stopped answering while ")) << closer.seen[0].context;
    EXPECT_TRUE (closer.seen[0].contextShown);
}

} // namespace corvane::test
