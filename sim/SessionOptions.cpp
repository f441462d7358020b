#include "sim/SessionOptions.h"
#include "sim/ModuleFaults.h"
#include "sim/ModulePresets.h"
#include "sim/VirtualSession.h"

#include <algorithm>

namespace corvane
{
namespace
{
constexpr int quietWaitMs = 2000; // a reply still in flight when the run ends
} // namespace

juce::StringArray SessionOptions::moduleOptionWords() const
{
    juce::StringArray words;
    for (const auto& fault : faults)
        words.add ("--fault " + fault);
    if (pace.realistic)
        words.add ("--module-timing " + paceText (pace));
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
    if (option.kind == Kind::fault)
    {
        // A comma list may hold several faults, but must hold one.
        if (value.removeCharacters (", \t").isEmpty())
            return "--fault needs a fault such as drop-packet@3, not an empty text";
        o.faults.add (value);
        return {};
    }
    if (value.trim().isEmpty())
        return juce::String (option.name) + " needs a value, not an empty text";
    switch (option.kind)
    {
        case Kind::preset: o.preset = value; break;
        case Kind::trace: o.trace = base.getChildFile (value); break;
        case Kind::flashIn: o.flashIn = base.getChildFile (value); break;
        case Kind::flashOut: o.flashOut = base.getChildFile (value); break;
        case Kind::timing:
        {
            juce::String error;
            return parseModulePace (value, o.pace, error) ? juce::String() : error;
        }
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
        ++i;
        if (taken.error.isEmpty())
            taken.error = why;
    }
    return taken;
}

juce::String checkVirtualModule (const SessionOptions& o)
{
    if (! modulePreset (o.preset))
        return "unknown virtual module preset \"" + o.preset + "\" (known: " + presetNames().joinIntoString (", ") + ")";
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
    if (o.flashIn != juce::File() && ! session.loadFlash (o.flashIn, error))
    {
        session.close();
        return false;
    }
    return true;
}

bool finishVirtualModule (VirtualSession& session, const SessionOptions& o, juce::String& error)
{
    if (session.bus == nullptr)
        return true;
    session.bus->waitUntilIdle (quietWaitMs);
    return o.flashOut == juce::File() || session.writeFlash (o.flashOut, error);
}

} // namespace corvane
