#pragma once
// One whole update from the command line: the same workflow as the window, driven
// by a console view, against the operating system's MIDI ports or the virtual module.
#include "cli/Options.h"

namespace corvane::cli
{
// Returns the exit status: 0 after the success text, 1 after a warning or a file
// that cannot be updated.
int runUpdate (const Options& options);

} // namespace corvane::cli
