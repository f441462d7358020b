#pragma once
// A number as the programs show flash addresses, offsets and sizes in their messages:
// "0x" and upper-case hex digits ("0x1F800"), the same in every layer.
#include <juce_core/juce_core.h>

#include <cstdint>

namespace corvane
{
inline juce::String hex (int64_t value) { return "0x" + juce::String::toHexString ((juce::int64) value).toUpperCase(); }

} // namespace corvane
