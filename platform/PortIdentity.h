#pragma once
// What each system says of the device behind a MIDI port beyond its name (PortIdentity in
// platform/MidiPorts.h), asked by the port backends; one file per system.
//
// Linux (PortIdentityLinux.cpp), by the port's ALSA sequencer client: a kernel client
// belongs to a sound card, whose device in sysfs is, for a USB device, an interface of
// that device at a USB port path ("1-2": bus 1, port 2; "1-2.4": port 4 of the hub at
// port 2); the key is that path, which a device keeps as long as it stays plugged into the
// same port, also when it restarts under new port names. Other cards are keyed by their
// ALSA id, a program's own ports by its process. The system gives no serial number of a
// module that has none in its USB descriptor, and nothing that follows a module to
// another USB port.
//
// Windows (PortIdentityWindows.cpp): the device interface path that winmm's driver gives
// for the port number (DRV_QUERYDEVICEINTERFACE). It holds the USB vendor and product
// and an instance of the device; a module that restarts under another product number gets
// another path. Drivers that do not answer (Wine's) give nothing.
#include "platform/MidiPorts.h"

namespace corvane
{
#if JUCE_WINDOWS
// winmm: the device of that number in the input or output list.
PortIdentity winmmPortIdentity (bool input, unsigned int device);
#else
// ALSA: the sequencer port `client`:`port` (JUCE's identifier "client-port").
PortIdentity alsaSequencerPortIdentity (int client, int port);
#endif

// Pure parts, on every system (PortIdentity.cpp).
// The USB port path ("1-2", "3-1.4") of a sysfs device path that runs through a USB
// interface (".../usb1/1-2/1-2:1.0"); empty for any other device.
juce::String usbPortPathOf (const juce::String& sysfsDevicePath);
// The identity `text` names among `candidates`: its key exactly, or in either case, for
// the long Windows paths; -1 when none.
int findIdentity (const juce::Array<PortIdentity>& candidates, const juce::String& text);
// A key as a file name's part: letters, digits, '-' and '.' kept, everything else '_',
// with a hash of the whole key so that two keys never share a name.
juce::String fileNamePartOf (const juce::String& key);

} // namespace corvane
