#include "platform/PortIdentity.h"

#include <alsa/asoundlib.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace corvane
{
namespace
{
// One sequencer handle for every question, opened at the first (a handle is a client of
// the sequencer: opening one per port would announce a client each time). Only the
// message thread and --list-ports ask.
snd_seq_t* sequencer()
{
    struct Handle
    {
        snd_seq_t* seq = nullptr;
        Handle() { snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK); }
        ~Handle()
        {
            if (seq != nullptr)
                snd_seq_close (seq);
        }
    };
    static Handle handle;
    return handle.seq;
}

juce::String firstLineOf (const juce::String& path)
{
    return juce::File (path).loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim();
}

juce::String realPathOf (const juce::String& path)
{
    char resolved[PATH_MAX];
    return ::realpath (path.toRawUTF8(), resolved) != nullptr ? juce::String::fromUTF8 (resolved) : juce::String();
}

// A kernel client's card: the USB port path of a USB device, else the card's ALSA id.
PortIdentity cardIdentity (int card)
{
    const auto cardPath = "/sys/class/sound/card" + juce::String (card);
    const auto id = firstLineOf ("/proc/asound/card" + juce::String (card) + "/id");
    const auto cardText = "ALSA card " + juce::String (card) + (id.isNotEmpty() ? " \"" + id + "\"" : juce::String())
                        + " (hw:" + juce::String (card) + ")";
    const auto device = realPathOf (cardPath + "/device");
    const auto usbPath = usbPortPathOf (device);
    if (usbPath.isEmpty())
        return { "card:" + (id.isNotEmpty() ? id : juce::String (card)), cardText };

    const auto usbDevice = device.upToLastOccurrenceOf ("/", false, false);
    juce::String text = "USB " + usbPath + ", " + cardText;
    const auto vendor = firstLineOf (usbDevice + "/idVendor"), product = firstLineOf (usbDevice + "/idProduct");
    if (vendor.isNotEmpty())
        text << ", USB ID " << vendor << ":" << product;
    if (const auto serial = firstLineOf (usbDevice + "/serial"); serial.isNotEmpty())
        text << ", serial \"" << serial << "\"";
    return { "usb:" + usbPath, text };
}
} // namespace

PortIdentity alsaSequencerPortIdentity (int client, [[maybe_unused]] int port)
{
    auto* seq = sequencer();
    if (seq == nullptr || client < 0)
        return {};
    snd_seq_client_info_t* info = nullptr;
    snd_seq_client_info_alloca (&info);
    if (snd_seq_get_any_client_info (seq, client, info) < 0)
        return {};
    const auto name = juce::String::fromUTF8 (snd_seq_client_info_get_name (info));
    const int card = snd_seq_client_info_get_card (info);
    if (card >= 0)
        return cardIdentity (card);
    // A program's own ports (a bridge, a virtual module): its process, which keeps it
    // while the program makes its ports anew under other names.
    const int pid = snd_seq_client_info_get_pid (info);
    const auto text = "ALSA sequencer client " + juce::String (client) + " \"" + name + "\""
                    + (pid > 0 ? ", process " + juce::String (pid) : juce::String());
    if (pid > 0)
        return { "process:" + juce::String (pid), text };
    if (snd_seq_client_info_get_type (info) == SND_SEQ_USER_CLIENT)
        return { "client:" + juce::String (client), text };
    return {}; // a kernel client of no card: the system's own (Midi Through)
}

} // namespace corvane
