#include "modulesim/SimOptions.h"

namespace corvane::modulesim
{
SimOptionsResult parseSimOptions (const juce::StringArray& args, const juce::File& workingFolder)
{
    SimOptionsResult result;
    auto& o = result.options;
    auto session = takeSessionArguments (args, workingFolder, "--preset");
    if (session.options.preset.isEmpty())
        session.options.preset = o.preset;
    static_cast<SessionOptions&> (o) = session.options;
    result.error = session.error;

    const auto& rest = session.others;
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
            const auto value = rest[++i];
            o.idleExitSeconds = value.getDoubleValue();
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
    return "usage: corvane-module-sim [--preset PRESET] [--fault FAULT]... [--trace FILE]\n"
           "                          [--flash-in FILE] [--flash-out FILE] [--module-timing TIMING]\n"
           "                          [--idle-exit SECONDS]\n"
           "       corvane-module-sim --help | --version\n"
           "\n"
           "The virtual module on this computer's MIDI ports: it makes an input and an output port\n"
           "under the module's name (\"QZTHK MIDI 1\" in its updater) and answers the updater on them.\n"
           "A module in its regular firmware that is told to switch closes its ports and makes them\n"
           "again under its updater's name. It prints a line each time its ports are up, and runs\n"
           "until it is stopped (Ctrl-C, SIGTERM) or has been idle for the given time.\n"
           "\n"
           "  --preset PRESET     qzt242 (default), qzt242-kp3800, qzt205, s29gl, full-size,\n"
           "                      plain-blocks, km52, regular-ping, regular-listed\n"
           "  --fault FAULT       make the module misbehave, e.g. drop-packet@3, silence@40 (repeatable)\n"
           "  --trace FILE        write every SysEx message the module receives and sends to FILE\n"
           "  --flash-in FILE     start with FILE as the module's flash (as --flash-out wrote it)\n"
           "  --flash-out FILE    when the program ends, write the module's flash to FILE\n"
           "  --module-timing TIMING  instant (default), realistic (a real module's pace) or\n"
           "                      realistic:N (the same, N times faster)\n"
           "  --idle-exit SECONDS end after this long without a message from the updater\n"
           "\n"
           "Exit status: 0 when stopped, 1 when its ports cannot be made, 2 for a usage error.\n";
}

} // namespace corvane::modulesim
