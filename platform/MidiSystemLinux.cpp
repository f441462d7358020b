// Linux: MIDI ports come from the ALSA sequencer (/dev/snd/seq, kernel module snd-seq).
#include "platform/MidiSystem.h"

#include <alsa/asoundlib.h>
#include <cerrno>

namespace corvane
{
namespace
{
// ALSA prints through this; once the updater has said what is wrong, nothing more is needed.
void quietAlsa (const char*, int, const char*, int, const char*, ...) {}
} // namespace

bool checkMidiSystem (juce::String& advice)
{
    snd_lib_error_set_handler (quietAlsa);
    snd_seq_t* sequencer = nullptr;
    const int result = snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (result >= 0)
    {
        snd_seq_close (sequencer);
        snd_lib_error_set_handler (nullptr); // ALSA's own messages are worth seeing when MIDI works
        advice.clear();
        return true;
    }
    if (result == -ENOENT || result == -ENODEV)
        advice = "this computer has no MIDI system (no ALSA sequencer): load the snd-seq kernel module "
                 "(sudo modprobe snd-seq), connect the module and start again";
    else if (result == -EACCES || result == -EPERM)
        advice = "no MIDI system for this user (the ALSA sequencer /dev/snd/seq may not be opened): add the user "
                 "to the audio group, log in again and start again";
    else
        advice = juce::String ("no MIDI system (the ALSA sequencer: ") + snd_strerror (result) + ")";
    return false;
}

} // namespace corvane
