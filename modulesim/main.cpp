// corvane-module-sim: the virtual module as a program of its own, on the operating
// system's MIDI ports, for trying the updater without a module and for testing it over
// a real MIDI system.
#include "link/JuceMidiPorts.h"
#include "modulesim/SimOptions.h"
#include "platform/MidiSystem.h"
#include "sim/PortBridge.h"
#include "sim/VirtualSession.h"

#include <corvane/Version.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

namespace
{
using namespace corvane;

// Written by the signal handler and polled by the loop in main(); 0 means no signal has come. The
// handler only stores to this atomic, and the ending itself is left to main().
std::atomic<int> stopSignal { 0 };
extern "C" void onStopSignal (int signal) { stopSignal = signal; }

class SystemPublisher final : public PortPublisher
{
public:
    std::unique_ptr<MidiInputPort> publishInput (const juce::String& name, MidiInputHandler& handler) override
    {
        return JuceMidiPorts::createNewInput (name, handler);
    }
    std::unique_ptr<MidiOutputPort> publishOutput (const juce::String& name) override
    {
        return JuceMidiPorts::createNewOutput (name);
    }
};

void say (const juce::String& text)
{
    // Standard output is usually buffered in full when it goes to a pipe, so without the flush a
    // line could stay unseen while the program keeps running.
    std::printf ("corvane-module-sim: %s\n", text.toRawUTF8());
    std::fflush (stdout); // a script waits for these lines
}

juce::String quoted (const juce::StringArray& names)
{
    juce::StringArray list;
    for (const auto& name : names)
        list.add ("\"" + name + "\"");
    return list.joinIntoString (", ");
}
} // namespace

int main (int argc, char** argv)
{
    using namespace corvane::modulesim;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseSimOptions (args, juce::File::getCurrentWorkingDirectory());
    // Errors are looked at before help and version, so "--help --bogus" prints the error and ends
    // with status 2.
    if (parsed.error.isNotEmpty())
    {
        std::fprintf (stderr, "corvane-module-sim: %s\n\n%s", parsed.error.toRawUTF8(), simUsageText().toRawUTF8());
        return 2;
    }
    const auto& o = parsed.options;
    // Help and version end here, before JUCE and the MIDI system are started, so they also work on
    // a computer without MIDI.
    if (o.help)
    {
        std::fputs (simUsageText().toRawUTF8(), stdout);
        return 0;
    }
    if (o.version)
    {
        std::printf ("corvane-module-sim %s\n", releaseVersion);
        return 0;
    }

    // Declared before the session and the bridge, so it is destroyed after both of them.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::String error;
    if (! checkMidiSystem (error))
    {
        std::fprintf (stderr, "corvane-module-sim: %s\n", error.toRawUTF8());
        return 1;
    }
    VirtualSession session;
    // Ends with 2, as a usage error does, since the module is opened from what the options ask
    // for.
    if (! openVirtualModule (session, o, error))
    {
        std::fprintf (stderr, "corvane-module-sim: %s\n", error.toRawUTF8());
        return 2;
    }

    // Set only once the module is open; a signal before this point has its default effect and ends
    // the process at once.
    std::signal (SIGINT, onStopSignal);
    std::signal (SIGTERM, onStopSignal);

    // The inner block destroys the bridge, which works on the session's bus, before the session is
    // finished and closed below.
    int status = 0;
    {
        SystemPublisher publisher;
        PortBridge bridge (*session.bus, publisher);
        // The cast turns fractional seconds into the clock's own ticks, so 2.5 becomes 2500 ms. A
        // limit of 0 is converted too, but the test in the loop then skips it.
        const auto idleLimit = std::chrono::duration_cast<PortBridge::Clock::duration> (std::chrono::duration<double> (o.idleExitSeconds));
        for (;;)
        {
            const auto sync = bridge.sync (error);
            if (sync == PortBridge::Sync::failed)
            {
                std::fprintf (stderr, "corvane-module-sim: %s\n", error.toRawUTF8());
                status = 1;
                break;
            }
            if (sync == PortBridge::Sync::republished)
            {
                const auto names = bridge.publishedOutputNames();
                say (names.isEmpty() ? juce::String ("ports gone (the module is unplugged)") : "ports up: " + quoted (names));
            }
            // Looked at once per round, so a stop waits for the current sync and sleep at most. It
            // leaves status at 0.
            if (stopSignal != 0)
                break;
            if (o.idleExitSeconds > 0.0 && PortBridge::Clock::now() - bridge.lastMessageFromOutside() > idleLimit)
            {
                say ("idle, ending");
                break;
            }
            // The module's switch re-enumerates its ports on the bus; a few milliseconds
            // later they are published anew, as a USB device comes back.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    // Runs after a stop, an idle end and a failed sync alike. A failure here makes the status 1,
    // and success does not reset a 1 set by the loop.
    if (! finishVirtualModule (session, o, error))
    {
        std::fprintf (stderr, "corvane-module-sim: %s\n", error.toRawUTF8());
        status = 1;
    }
    session.close();
    return status;
}
