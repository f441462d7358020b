// corvane-updater: the firmware updater's window.
#include "app/WaveProgrammerApplication.h"

START_JUCE_APPLICATION (corvane::WaveProgrammerApplication)
