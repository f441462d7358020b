// corvane-update: the firmware updater without a window.
#include "sim/DemoFolder.h"
#include "cli/Options.h"
#include "cli/PortListing.h"
#include "cli/UpdateRun.h"
#include "link/SystemMidiPorts.h"
#include "platform/MidiSystem.h"
#include "platform/Platform.h"
#include "sim/ModulePresets.h"

#include <corvane/Version.h>

#include <juce_events/juce_events.h>

// Returns the process's exit status: 2 when the arguments or the demo preset are not usable, 1
// when listing ports or making the demo folder fails, and for a run with a module whatever
// runWithModule gives, which can also be 3 or 128 plus a signal's number.
int main (int argc, char** argv)
{
    using namespace corvane;
    // Must come before any run: execSelf() takes no arguments, yet a run that hands over to a
    // fresh process ends in it.
    corvane::SystemPlatform::setCommandLine (argc, argv);
    corvane::SystemPlatform::keepRunningWhenOutputCloses();

    const auto parsed = cli::parseArguments (commandLineArguments (argc, argv));
    if (parsed.error.isNotEmpty())
    {
        std::fprintf (stderr, "corvane-update: %s\nRun 'corvane-update --help' for the options.\n", parsed.error.toRawUTF8());
        return 2;
    }
    const auto& o = parsed.options;
    if (o.version)
    {
        std::printf ("corvane-update %s\n", releaseVersion);
        return 0;
    }

    // Listing the system's ports, or a run with a module on them: under Wine a second
    // process does that, and this one ends with its status.
    const bool systemMidi = o.mode == cli::Options::Mode::listPorts
                            || (o.mode != cli::Options::Mode::help && o.mode != cli::Options::Mode::makeDemo
                                && ! o.isVirtual());
    // Comes before JUCE is initialised, so a process that only passes on the other's status never
    // sets up a message thread. An empty result means the work goes on here.
    if (systemMidi)
        if (const auto status = runMidiWorkUnderWine())
            return *status;

    // Lives until main returns, since the run's heartbeat timer and message dispatching depend on
    // it.
    juce::ScopedJuceInitialiser_GUI messageThread;
    switch (o.mode)
    {
        case cli::Options::Mode::help:
            std::fputs (cli::usageText().toRawUTF8(), stdout);
            return 0;

        case cli::Options::Mode::listPorts:
        {
            juce::String advice;
            if (! checkMidiSystem (advice))
            {
                std::fprintf (stderr, "corvane-update: %s\n", advice.toRawUTF8());
                return 1;
            }
            SystemMidiPorts ports;
            std::fputs (cli::describePorts (ports).toRawUTF8(), stdout);
            return 0;
        }

        case cli::Options::Mode::makeDemo:
        {
            DemoFolder made;
            juce::String error;
            const auto preset = o.preset.isEmpty() ? juce::String ("qzt242") : o.preset;
            // Checked after the default is filled in, so an unknown name ends with 2 before
            // makeDemoFolder is called.
            if (! modulePreset (preset))
            {
                std::fprintf (stderr, "corvane-update: unknown virtual module preset \"%s\" (known: %s)\n",
                              preset.toRawUTF8(), presetNames().joinIntoString (", ").toRawUTF8());
                return 2;
            }
            if (! makeDemoFolder (o.demoDir, preset, o.imageSize, made, error))
            {
                std::fprintf (stderr, "corvane-update: %s\n", error.toRawUTF8());
                return 1;
            }
            std::printf ("model=%s\nimage=%s\n", made.model.toRawUTF8(), shownName (made.image).toRawUTF8());
            return 0;
        }

        // One road for four modes: the session gets the options through setTask and tells them
        // apart there.
        case cli::Options::Mode::update:
        case cli::Options::Mode::info:
        case cli::Options::Mode::save:
        case cli::Options::Mode::verifyOnly:
            return cli::runWithModule (o);
    }
    // Every case above returns, so only a mode the switch does not name gets here.
    return 2;
}
