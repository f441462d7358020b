#include "app/WindowOptions.h"

namespace corvane
{
WindowOptionsResult parseWindowOptions (const juce::StringArray& args, const juce::File& workingFolder)
{
    WindowOptionsResult result;
    auto& o = result.options;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--help" || arg == "-h")
        {
            o.help = true;
            continue;
        }
        if (arg == "--version")
        {
            o.version = true;
            continue;
        }
        const bool takesValue = arg == "--virtual-module" || arg == "--fault" || arg == "--trace" || arg == "--flash-out";
        if (! takesValue || i + 1 >= args.size() || args[i + 1].isEmpty())
        {
            result.ignored.add (arg);
            continue;
        }
        const auto value = args[++i];
        if (arg == "--virtual-module")
            o.preset = value;
        else if (arg == "--fault")
            o.faults.add (value);
        else if (arg == "--trace")
            o.trace = workingFolder.getChildFile (value);
        else
            o.flashOut = workingFolder.getChildFile (value);
    }
    // The virtual module's options mean nothing without one.
    if (! o.isVirtual())
    {
        for (const auto& fault : o.faults)
            result.ignored.add ("--fault " + fault);
        if (o.trace != juce::File())
            result.ignored.add ("--trace " + o.trace.getFullPathName());
        if (o.flashOut != juce::File())
            result.ignored.add ("--flash-out " + o.flashOut.getFullPathName());
        o.faults.clear();
        o.trace = o.flashOut = juce::File();
    }
    return result;
}

juce::String ignoredArgumentsText (const juce::StringArray& ignored)
{
    return "Ignored, not understood: " + ignored.joinIntoString (" ");
}

juce::String windowUsageText()
{
    return "usage: corvane-updater [--virtual-module PRESET [--fault FAULT]... [--trace FILE] [--flash-out FILE]]\n"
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
           "  --flash-out FILE         the virtual module's flash, written when the program ends\n";
}

} // namespace corvane
