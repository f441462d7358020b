#include "app/WindowOptions.h"

namespace corvane
{
WindowOptionsResult parseWindowOptions (const juce::StringArray& args, const juce::File& workingFolder)
{
    WindowOptionsResult result;
    auto& o = result.options;
    const auto session = takeSessionArguments (args, workingFolder);
    static_cast<SessionOptions&> (o) = session.options;
    result.ignored = session.refused;
    for (const auto& arg : session.others)
    {
        if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--version")
            o.version = true;
        else
            result.ignored.add (arg);
    }
    // The virtual module's options mean nothing without one.
    if (! o.isVirtual())
    {
        result.ignored.addArray (o.moduleOptionWords());
        static_cast<SessionOptions&> (o) = {};
    }
    return result;
}

juce::String ignoredArgumentsText (const juce::StringArray& ignored)
{
    return "Ignored, not understood: " + ignored.joinIntoString (" ");
}

juce::String windowUsageText()
{
    return "usage: corvane-updater [--virtual-module PRESET [--fault FAULT]... [--trace FILE] [--flash-in FILE]\n"
           "                       [--flash-out FILE] [--module-timing TIMING]]\n"
           "       corvane-updater --help | --version\n"
           "\n"
           "Updates a Corvane drum module found among the MIDI ports. It works from the current\n"
           "folder, which must hold Drivers/ (the flash drivers) and QzDoc/ (support programs;\n"
           "it also receives two temporary files).\n"
           "\n"
           "  --virtual-module PRESET  a virtual module in place of the MIDI ports (the presets\n"
           "                           of corvane-update --help)\n"
           "  --fault FAULT            a fault of the virtual module, as for corvane-update\n"
           "  --trace FILE             every SysEx message on the virtual bus, one line each\n"
           "  --flash-in FILE          the virtual module's flash to start with (as --flash-out\n"
           "                           wrote it)\n"
           "  --flash-out FILE         the virtual module's flash, written when the program ends\n"
           "  --module-timing TIMING   the virtual module's pace: instant (default), realistic (a\n"
           "                           real module's) or realistic:N (the same, N times faster)\n";
}

} // namespace corvane
