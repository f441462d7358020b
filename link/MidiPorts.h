#pragma once
// The MIDI port seam, as the link sees it. The interfaces live in platform/, below the
// link, so that the system's own port backends there (winmm) can implement them.
#include "platform/MidiPorts.h"
