#include "modulesim/SimOptions.h"
#include "link/PortNames.h"

namespace corvane::modulesim
{
SimOptionsResult parseSimOptions (const juce::StringArray& args, const juce::File& workingFolder)
{
    SimOptionsResult result;
    auto& o = result.options;
    auto session = takeSessionArguments (args, workingFolder, "--preset");
    // The assignment below replaces the whole SessionOptions part of o, including the preset set
    // by SimOptions' constructor. That default is therefore carried over first when the session
    // parser returned no preset.
    if (session.options.preset.isEmpty())
        session.options.preset = o.preset;
    static_cast<SessionOptions&> (o) = session.options;
    result.error = session.error;

    const auto& rest = session.others;
    // An error from the session parser keeps this loop from starting, so a later one cannot
    // overwrite it.
    for (int i = 0; i < rest.size() && result.error.isEmpty(); ++i)
    {
        const auto& arg = rest[i];
        if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--version")
            o.version = true;
        else if (arg != "--idle-exit")
            result.error = "unknown option \"" + arg + "\"";
        else if (i + 1 >= rest.size() || rest[i + 1].isEmpty())
            result.error = arg + " needs a value";
        else
        {
            // Steps i onto the value, so that the next round does not take it for an option.
            const auto value = rest[++i];
            o.idleExitSeconds = value.getDoubleValue();
            // The characters are checked as well, because getDoubleValue() reads a leading number
            // and ignores what follows: "10s" would pass as 10. "-5" and "1e3" are refused too,
            // and so is "0", although 0 is the default that means no limit.
            if (! value.containsOnly ("0123456789.") || o.idleExitSeconds <= 0.0)
                result.error = "--idle-exit needs a number of seconds above 0, not \"" + value + "\"";
        }
    }
    if (result.error.isEmpty())
        result.error = checkVirtualModule (o);
    return result;
}

juce::String simUsageText()
{
    std::vector<HelpRow> options;
    for (const auto& option : sessionOptionList ("--preset"))
        options.push_back ({ juce::String (option.name) + " " + option.valueName,
                             option.kind == SessionOption::Kind::preset ? juce::String ("the module to be: one of the presets below (default qzt242)")
                                                                        : sessionOptionHelp (option.kind) });
    options.push_back ({ "--idle-exit SECONDS", "end after this long without a message from the updater" });
    options.push_back ({ "-h, --help", "say all this and end" });
    options.push_back ({ "--version", "say the release and end" });
    const std::vector<HelpRow> exitStatuses { { "0", "when stopped (Ctrl-C, SIGTERM) or idle for --idle-exit" },
                                              { "1", "when its ports cannot be made" },
                                              { "2", "a usage error" } };
    return "usage: corvane-module-sim [--preset PRESET] [MODULE OPTIONS]\n"
           "       corvane-module-sim --help | --version\n"
           "MODULE OPTIONS: [--fault FAULT]... [--flash-in FILE] [--flash-out FILE]\n"
           "                [--trace FILE] [--module-timing TIMING] [--idle-exit SECONDS]\n"
           "\n"
         + helpParagraph ("The virtual module on this computer's MIDI ports: it makes an input and an output port under "
                          "the module's name (\"" + juce::String (portnames::updaterPortName) + "\" in its updater) and "
                          "answers the updater on them. A module in its regular firmware that is told to switch closes its "
                          "ports and makes them again under its updater's name. It prints a line each time its ports are "
                          "up, and runs until it is stopped "
                          "(Ctrl-C, SIGTERM) or has been idle for the given time.")
         + "\n\nOptions:\n" + helpTable (options, 27) + "\n" + presetsAndFaultsHelp() + "\nExit status:\n"
         + helpTable (exitStatuses, 17);
}

} // namespace corvane::modulesim
