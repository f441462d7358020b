/*
 * Turns the command line into options plus a list of words the window will not act on, and writes
 * the texts that explain both. Parsing runs in two stages: takeSessionArguments() picks out the
 * virtual module's options, then the words it left over are matched against the window's own.
 * Nothing here ends the program or reports an error; the caller decides what to do with the flags
 * and the ignored words.
 */
#include "app/WindowOptions.h"

namespace corvane
{
WindowOptionsResult parseWindowOptions (const juce::StringArray& args, const juce::File& workingFolder)
{
    WindowOptionsResult result;
    auto& o = result.options;
    const auto session = takeSessionArguments (args, workingFolder);
    // Assigns the base part only, so the window's own help and version flags keep their defaults
    // until the loop below sets them.
    static_cast<SessionOptions&> (o) = session.options;
    // The list is grouped by reason, not by position on the command line: refused session
    // arguments first, then unknown words, then module options given without a virtual module.
    result.ignored = session.refused;
    for (const auto& arg : session.others)
    {
        // Repeating a flag changes nothing, and both flags may end up set; the order in which the
        // caller tests them decides which one counts.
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
        // The words must be collected before the next line resets the options they are taken from.
        // With "--help --trace t.bin" and no virtual module, the trace setting is dropped while
        // help, outside the base part, stays true.
        result.ignored.addArray (o.moduleOptionWords());
        static_cast<SessionOptions&> (o) = {};
    }
    return result;
}

juce::String ignoredArgumentsText (const juce::StringArray& ignored)
{
    // For the two words "a.bin" and "--foo" this gives "Ignored, not understood: a.bin --foo".
    return "Ignored, not understood: " + ignored.joinIntoString (" ");
}

juce::String windowUsageText()
{
    std::vector<HelpRow> options;
    // The session options' rows come from the shared list, so an option added there shows up in
    // the table by itself. The usage summary below is written by hand and has to be changed along
    // with it.
    for (const auto& option : sessionOptionList())
        options.push_back ({ juce::String (option.name) + " " + option.valueName, sessionOptionHelp (option.kind) });
    options.push_back ({ "-h, --help", "say all this and end" });
    options.push_back ({ "--version", "say the release and end" });
    return "usage: corvane-updater [--virtual-module PRESET [MODULE OPTIONS]]\n"
           "       corvane-updater --help | --version\n"
           "MODULE OPTIONS: [--fault FAULT]... [--trace FILE] [--flash-in FILE]\n"
           "                [--flash-out FILE] [--module-timing TIMING]\n"
           "\n"
         + helpParagraph ("Updates a Corvane drum module found among the MIDI ports. It works from the current folder, "
                          "which must hold the vendor's folders Drivers/ (the flash drivers) and QzDoc/ (support "
                          "programs; it also receives two temporary files). Started where there is no Drivers/ (from a "
                          "desktop menu, say), it works in the first of these that holds both: the program's own "
                          "folder and, on Linux, corvane/ in the user's data folder (~/.local/share/corvane) and in "
                          "the system's (/usr/local/share/corvane, /usr/share/corvane). The tooltip over the window's "
                          "background names the folder it works in.")
         + "\n\n"
         + helpParagraph ("When UPDATE is pressed while another program is connected to the module's MIDI ports "
                          "(on Linux the ALSA sequencer names it), the window asks whether to go on, naming it; "
                          "CANCEL erases nothing. A port of the module's that another program holds for itself ends "
                          "the search at once with \"No module detected\" and a line naming the port.")
         + "\n\n"
         + helpParagraph ("From the search for the module on, the window keeps the screen from blanking (the X "
                          "screen saver, and the desktop's own through org.freedesktop.ScreenSaver). From the first "
                          "erase until the update ends, however it ends, the computer does not sleep: on Linux an "
                          "inhibitor of logind's (sleep and idle, listed by systemd-inhibit --list as corvane-updater), "
                          "on Windows SetThreadExecutionState. Where neither can be had the update goes on, and the "
                          "window says so on its standard error. An update that took over a minute ends with a "
                          "desktop notification repeating how it ended; on Windows the taskbar button shows the "
                          "update's progress and flashes at its end.")
         + "\n\n"
         + helpParagraph ("The module options mean something with --virtual-module only; the window says what it "
                          "ignored.")
         + "\n\nOptions:\n" + helpTable (options, 27) + "\n" + presetsAndFaultsHelp();
}

} // namespace corvane
