#pragma once
// The command line's own checks of the files and folders it is given, made before
// any port is opened or anything is written: each says what is wrong with which path.
#include "cli/Options.h"

namespace corvane::cli
{
// Empty when the paths of `options` can be used; otherwise one line naming the fault.
juce::String checkPaths (const Options& options);

} // namespace corvane::cli
