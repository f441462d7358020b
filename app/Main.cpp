// corvane-updater: the firmware updater's window.
#include "app/WaveProgrammerApplication.h"
#include "app/WindowMessageLoop.h"

START_JUCE_APPLICATION (corvane::WithMessagePump<corvane::WaveProgrammerApplication>)
