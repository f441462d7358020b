/*
 * Turns command-line words into a SessionOptions and carries those options through a virtual
 * module's session. Arguments are matched against one option table and their values stored, with
 * refusals gathered beside them. The preset and fault texts are stored as typed; a separate check
 * looks the preset up and parses the faults without opening anything. Opening comes next, with the
 * starting flash loaded into the open session, and finishing waits for the bus before the flash is
 * written out. The help text is built here too, from the same option kinds, presets and faults.
 */
#include "sim/SessionOptions.h"
#include "sim/DemoFolder.h"
#include "sim/ModuleFaults.h"
#include "sim/ModulePresets.h"
#include "sim/VirtualSession.h"

#include <algorithm>

namespace corvane
{
namespace
{
constexpr int quietWaitMs = 2000; // a reply still in flight when the run ends
constexpr int helpWidth = 79;

// The text's words in lines of at most `width` characters (a longer word alone on its
// line), joined by `lineBreak`; its own breaks are kept.
juce::String wrapped (const juce::String& text, int width, const juce::String& lineBreak)
{
    juce::StringArray lines;
    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        juce::String line;
        for (const auto& word : juce::StringArray::fromTokens (paragraph, " ", "\""))
        {
            // Runs of spaces give empty tokens; skipping them leaves one space between words.
            if (word.isEmpty())
                continue;
            // The 1 is the joining space. At width 10, a line of 5 takes a word of 4 but not one
            // of 5. The test for an empty line lets a word longer than the width stand alone
            // without a blank line before it.
            if (line.isNotEmpty() && line.length() + 1 + word.length() > width)
            {
                lines.add (line);
                line.clear();
            }
            line << (line.isEmpty() ? "" : " ") << word;
        }
        // Added even when empty, so a blank line in the text stays blank.
        lines.add (line);
    }
    return lines.joinIntoString (lineBreak);
}

} // namespace

juce::String helpTable (const std::vector<HelpRow>& rows, int column)
{
    const auto indent = juce::String::repeatedString (" ", column);
    juce::String text;
    for (const auto& row : rows)
    {
        const auto lead = "  " + row.name;
        // At least two spaces must separate name and text. With column 20 a name of up to 16
        // characters stays on the text's line (2 + 16 + 2 = 20); a longer one pushes the text to
        // the next line, indented to the column.
        text << (lead.length() + 2 <= column ? lead.paddedRight (' ', column) : lead + "\n" + indent)
             << wrapped (row.text, helpWidth - column, "\n" + indent) << "\n";
    }
    return text;
}

juce::String helpParagraph (const juce::String& text) { return wrapped (text, helpWidth, "\n"); }

juce::String sessionOptionHelp (SessionOption::Kind kind)
{
    using Kind = SessionOption::Kind;
    // Each kind returns from its case; the empty text after the switch serves only a value outside
    // the enum.
    switch (kind)
    {
        case Kind::preset:
            return "a virtual module in place of the MIDI ports: one of the presets below";
        case Kind::fault:
            return "make the virtual module misbehave, as the faults below say; repeatable, or a comma list "
                   "(silence@40,bitflip@2)";
        case Kind::trace:
            return "write every SysEx message between the updater and the module to FILE, one line each: about 7 bytes "
                   "of text per image byte (1.4 GB for 192 MiB)";
        case Kind::flashIn:
            return "start the virtual module with FILE as its flash, as --flash-out wrote it";
        case Kind::flashOut: return "when the run ends, write the virtual module's whole flash to FILE (erased bytes as FF)";
        case Kind::timing:
            return "the virtual module's pace: instant (default), realistic (as long as a real module of the preset "
                   "takes: minutes to hours), or realistic:N (the same, N times faster)";
    }
    return {};
}

juce::String presetsAndFaultsHelp()
{
    std::vector<HelpRow> presets, faults;
    for (const auto& preset : presetNames())
        presets.push_back ({ preset, demoModelFor (preset) + ": " + presetInfo (preset)->text });
    // The cast relies on the fault kinds being numbered from 0 without gaps.
    for (int kind = 0; kind < faultKindCount; ++kind)
    {
        const auto& info = faultInfo ((FaultKind) kind);
        faults.push_back ({ info.syntax, info.help });
    }
    return "Presets (the model each one stands for, and what it is):\n" + helpTable (presets, 20)
         + "\nFaults (NAME@N: at the Nth time of what it acts on; NAME alone: the first):\n"
         + helpTable (faults, 20);
}

juce::StringArray SessionOptions::moduleOptionWords() const
{
    juce::StringArray words;
    for (const auto& fault : faults)
        words.add ("--fault " + fault);
    // Instant is the default pace, so it is not listed, even when it was typed.
    if (pace.realistic)
        words.add ("--module-timing " + paceText (pace));
    // A default-constructed File stands for an option that was not given.
    const std::pair<const char*, const juce::File*> files[] = { { "--trace", &trace }, { "--flash-in", &flashIn },
                                                                { "--flash-out", &flashOut } };
    for (const auto& [name, file] : files)
        if (*file != juce::File())
            words.add (juce::String (name) + " " + file->getFullPathName());
    return words;
}

std::vector<SessionOption> sessionOptionList (const char* presetName)
{
    using Kind = SessionOption::Kind;
    return { { Kind::preset, presetName, "PRESET" },   { Kind::fault, "--fault", "FAULT" },
             { Kind::trace, "--trace", "FILE" },       { Kind::flashIn, "--flash-in", "FILE" },
             { Kind::flashOut, "--flash-out", "FILE" }, { Kind::timing, "--module-timing", "TIMING" } };
}

juce::String takeSessionOption (SessionOptions& o, const SessionOption& option, const juce::String& value,
                                const juce::File& base)
{
    using Kind = SessionOption::Kind;
    // Faults go first because their test for emptiness is stricter: "," holds no fault and is
    // refused here, while the general test below would let it pass.
    if (option.kind == Kind::fault)
    {
        // A comma list may hold several faults, but must hold one.
        if (value.removeCharacters (", \t").isEmpty())
            return "--fault needs a fault such as drop-packet@3, not an empty text";
        // Kept unparsed, as a whole list; a misspelt fault is reported by checkVirtualModule, not
        // here.
        o.faults.add (value);
        return {};
    }
    // Only the test trims. The value is stored as given, so spaces in a file name survive.
    if (value.trim().isEmpty())
        return juce::String (option.name) + " needs a value, not an empty text";
    switch (option.kind)
    {
        case Kind::preset: o.preset = value; break;
        // getChildFile returns an absolute path as it is, so base matters only for relative ones.
        case Kind::trace: o.trace = base.getChildFile (value); break;
        case Kind::flashIn: o.flashIn = base.getChildFile (value); break;
        case Kind::flashOut: o.flashOut = base.getChildFile (value); break;
        case Kind::timing:
        {
            juce::String error;
            // Unlike the preset and the faults, the pace is parsed at once, so a bad one is a
            // usage error here.
            return parseModulePace (value, o.pace, error) ? juce::String() : error;
        }
        // Already returned above; the case is here so that the switch names every kind.
        case Kind::fault: break;
    }
    return {};
}

SessionArguments takeSessionArguments (const juce::StringArray& args, const juce::File& base, const char* presetName)
{
    SessionArguments taken;
    const auto options = sessionOptionList (presetName);
    for (int i = 0; i < args.size(); ++i)
    {
        // The whole word must match: "--trace=x" is no session option and goes to the others.
        const auto option = std::find_if (options.begin(), options.end(), [&] (const auto& o) { return args[i] == o.name; });
        if (option == options.end())
        {
            taken.others.add (args[i]);
            continue;
        }
        juce::String why;
        if (i + 1 >= args.size())
        {
            why = args[i] + " needs a value";
            taken.refused.add (args[i]);
        }
        else if (why = takeSessionOption (taken.options, *option, args[i + 1], base); why.isNotEmpty())
            taken.refused.add (args[i] + " " + args[i + 1]);
        // Steps over the value even when it was refused, so it does not turn up among the others.
        // When the option was the last word, this just ends the loop.
        ++i;
        // The scan goes on after a refusal to collect the rest, but only the first reason is kept.
        // An accepted option leaves why empty and changes nothing.
        if (taken.error.isEmpty())
            taken.error = why;
    }
    return taken;
}

juce::String checkVirtualModule (const SessionOptions& o)
{
    if (! modulePreset (o.preset))
        return "unknown virtual module preset \"" + o.preset + "\" (known: " + presetNames().joinIntoString (", ") + ")";
    // The parsed faults are dropped on return; parsing serves only to find the first error.
    std::vector<ModuleFault> faults;
    juce::String error;
    for (const auto& text : o.faults)
        if (! parseFaults (text, faults, error))
            return error;
    return {};
}

bool openVirtualModule (VirtualSession& session, const SessionOptions& o, juce::String& error)
{
    if (! session.open (o.preset, o.faults, o.trace, error, o.pace))
        return false;
    // The flash can be loaded only into an open session. If that fails the session is closed
    // again, so the caller is not left with a module that lacks its starting flash.
    if (o.flashIn != juce::File() && ! session.loadFlash (o.flashIn, error))
    {
        session.close();
        return false;
    }
    return true;
}

bool finishVirtualModule (VirtualSession& session, const SessionOptions& o, juce::String& error)
{
    // Without a bus there is no module to wait for or write out, which counts as success.
    if (session.bus == nullptr)
        return true;
    // Waits before writing, so that messages still under way can take effect in the flash file.
    session.bus->waitUntilIdle (quietWaitMs);
    return o.flashOut == juce::File() || session.writeFlash (o.flashOut, error);
}

} // namespace corvane
