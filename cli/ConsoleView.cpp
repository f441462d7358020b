/*
 * Turns the workflow's view calls into console output: label texts become printed lines, bar
 * changes go to the progress printer and warnings go to the error stream. The last text of a label
 * is kept, and for some labels it decides whether a repeat is printed. With a log set, printed
 * lines, warnings and errors are logged before they are shown. Error output ends the progress line
 * first.
 */
#include "cli/ConsoleView.h"

namespace corvane::cli
{
ConsoleView::ConsoleView (std::FILE* out, bool outIsTerminal, std::FILE* e) : progress (out, outIsTerminal), err (e) {}

void ConsoleView::setText (ViewLabel label, const juce::String& text)
{
    switch (label)
    {
        case ViewLabel::status:
            // "Connecting to Module" comes every second while searching: print changes only.
            if (text != status && text.isNotEmpty())
                printLine (text);
            // Kept even when empty: a status that was cleared and then set to the same text again
            // is printed again.
            status = text;
            break;
        case ViewLabel::devVersionLabel: devVersionLabel = text; break;
        case ViewLabel::devVersionValue:
            // The label has to arrive before its value to be used in the line; until then the
            // fixed "Dev Ver:" stands in.
            if (text.isNotEmpty() && text != devVersionValue)
                printLine ((devVersionLabel.isEmpty() ? juce::String ("Dev Ver:") : devVersionLabel) + " " + text);
            devVersionValue = text;
            break;
        case ViewLabel::fileVersionLabel: fileVersionLabel = text; break;
        case ViewLabel::fileVersionValue:
            // Not compared with the last value, unlike the device version: setting the same file
            // version twice prints it twice.
            if (text.isNotEmpty())
                printLine ((fileVersionLabel.isEmpty() ? juce::String ("File Ver:") : fileVersionLabel) + " " + text);
            fileVersionValue = text;
            break;
        case ViewLabel::notice:
            if (text.isNotEmpty() && text != notice)
                printLine (text);
            notice = text;
            break;
        case ViewLabel::file: break;
    }
}

void ConsoleView::setVisible (ViewControl control, bool visible)
{
    if (control == ViewControl::progressBar)
        progress.setVisible (visible);
}

void ConsoleView::setEnabled (ViewControl control, bool enabled)
{
    if (control == ViewControl::updateButton)
        updateButtonEnabled = enabled;
}

void ConsoleView::setProgress (double value) { progress.setValue (value); }

void ConsoleView::followRun (const UpdateController& workflow)
{
    progress.setTimeLeft (workflow.remainingSeconds(), workflow.timeLeftFromKeptPace());
    const auto activity = workflow.moduleActivity();
    // With no activity the text is emptied, so an earlier one does not linger on the progress
    // line.
    progress.setActivity (activity ? moduleActivityText (*activity) : juce::String());
}

void ConsoleView::setProgressText (const juce::String& text) { progress.setText (text); }

juce::String resumeHint (int percent)
{
    return "To continue: the same command with --resume compares the " + juce::String (percent)
         + " % verified so far with the image, then writes the rest.";
}

void ConsoleView::showWarning (const WarningReport& warning)
{
    const auto& title = warning.title;
    // The warning's own text, exactly; a title other than the plain one goes before it.
    auto message = title.isEmpty() || title == "warning" ? warning.text : title + ": " + warning.text;
    const auto& context = warning.context;
    if (context.isNotEmpty())
        message << "\n  " << context;
    // A negative percentage means there is nothing to resume; 0 still gets the hint.
    if (warning.resumablePercent >= 0)
        message << "\n  " << resumeHint (warning.resumablePercent);
    if (log != nullptr)
    {
        // The log takes title, text and context as separate fields, so a script need not split the
        // joined console message.
        std::vector<JsonLog::Field> fields { { "code", (int) warning.code }, { "title", title }, { "text", warning.text },
                                             { "context", context } };
        if (warning.resumablePercent >= 0)
            fields.push_back ({ "resumable_percent", warning.resumablePercent }); // what --resume would go on from
        log->write ("warning", fields);
    }
    writeError (message);
}

void ConsoleView::printLine (const juce::String& line)
{
    if (log != nullptr)
        log->write ("line", { { "text", line } });
    progress.printLine (line);
}

void ConsoleView::printError (const juce::String& message)
{
    if (log != nullptr)
        log->write ("error", { { "text", message } });
    writeError (message);
}

void ConsoleView::writeError (const juce::String& message)
{
    // The progress line is ended first, so that the message does not run into it on a terminal
    // showing both streams.
    progress.finish();
    std::fprintf (err, "%s\n", message.toRawUTF8());
    std::fflush (err);
}

void ConsoleView::quit() { quitAsked = true; }

void ConsoleView::resetForNewSession()
{
    // Forgetting the texts lets the new session print its first status or notice even when it
    // equals the last one.
    status = devVersionLabel = devVersionValue = fileVersionLabel = fileVersionValue = notice = {};
    updateButtonEnabled = false;
    quitAsked = false;
    progress.finish();
}

} // namespace corvane::cli
