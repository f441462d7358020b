#pragma once
// The operating system's MIDI ports on Windows, through winmm, made for firmware-size
// SysEx both ways (4,690 bytes out, 4,694 in):
// - input: a ring of buffers that holds several of the longest replies; the callback
//   only notes which buffer came back and wakes the port's own thread, which takes the
//   bytes in the order the buffers were given (InputBufferQueue), joins them into whole
//   messages (SysExJoiner) and only then gives the buffer back to winmm;
// - output: a message in pieces (SysExPieces), each buffer's return waited for with a
//   time-out and each buffer unprepared on every way out;
// - a port that is held by another program or gone says so through the reporter, once;
// - closing in winmm's order: stop, reset, every buffer back and unprepared, close.
// Defined in WinmmMidiPortsWindows.cpp, on Windows only.
#include "platform/MidiPorts.h"

#include <functional>
#include <memory>

namespace corvane
{
class WinmmMidiPorts final : public MidiPortSystem
{
public:
    struct Settings
    {
        // The size of each piece a SysEx message is sent in (0: the whole message at once).
        size_t outputPieceBytes = 1024;
        int inputBuffers = 32;
        size_t inputBufferBytes = 1024;
    };
    // What this system takes: pieces of 1,024 bytes, except under Wine, whose MIDI
    // drivers frame every buffer as a message of its own (an F0 put before a piece that
    // lacks one, an F7 after), so there the message goes whole. 1,024: Windows' newer
    // MIDI stack is reported to drop or split SysEx longer than about 2 KB handed over
    // in one buffer, and half that costs nothing at USB speed (five buffers a block).
    // Measured under Wine over ALSA: a 4,690-byte frame sent in such pieces reached the
    // module as five messages, each piece framed on its own.
    static Settings systemSettings();

    WinmmMidiPorts();
    explicit WinmmMidiPorts (const Settings& settings);
    ~WinmmMidiPorts() override;

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputHandler& handler) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    // A port whose last open failed because another program has it (MMSYSERR_ALLOCATED).
    PortUsers portHolders (PortDirection direction, int index) override;
    PortIdentity inputIdentity (int index) override;
    PortIdentity outputIdentity (int index) override;

    // One line for each port that cannot be opened or stops working ("... is in use by
    // another program", "... is gone"), said once per port and cause; called on any thread.
    using ProblemReporter = std::function<void (const juce::String& line)>;
    void setProblemReporter (ProblemReporter reporter);

    struct Shared; // what the ports share with the system: settings and the reporter

private:
    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WinmmMidiPorts)
};

} // namespace corvane
