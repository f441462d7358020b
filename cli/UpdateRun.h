#pragma once
// One whole run against a module from the command line (an update, --info, --save or
// --verify-only): the same workflow as the window, driven by a console view, against
// the operating system's MIDI ports or the virtual module.
#include "cli/Options.h"

namespace corvane::cli
{
// Returns the exit status: 0 after the success text or a completed mode, 1 after a
// warning, a failure or a difference found, 2 when the virtual module or the log
// cannot be set up or another program is connected to the module's ports.
int runWithModule (const Options& options);

} // namespace corvane::cli
