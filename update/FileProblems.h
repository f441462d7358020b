#pragma once
// Why a file the workflow needs could not be used, in a few words for a warning's
// context line: looked up on the disk when the warning comes, since the call that
// failed only said that it did.
#include <juce_core/juce_core.h>

namespace corvane
{
// A file that had to be read: "is missing", "cannot be read (permissions)", "holds 0
// bytes"... `bytesNeeded` > 0: the bytes a write wanted from it.
juce::String whyUnreadable (const juce::File& file, int64_t bytesNeeded = 0);

// A file that had to be created or replaced: "the folder QzDoc is read-only"...
juce::String whyUnwritable (const juce::File& file);

// Why the checks behind BROWSE refuse `file` for the model of `modelIndex`; empty
// when they would not.
juce::String whyRejected (const juce::File& file, int modelIndex);

} // namespace corvane
