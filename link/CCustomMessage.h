#pragma once
#include <juce_events/juce_events.h>
#include <cstdint>

namespace corvane
{
// The event message: every outcome of the link, the job queue and the workflow
// travels as one of these, carrying an event code and two values.
class CCustomMessage : public juce::Message
{
public:
    CCustomMessage (int32_t c, int32_t v1 = 0, int32_t v2 = 0) : code (c), value1 (v1), value2 (v2) {}

    int32_t code;
    int32_t value1;
    int32_t value2;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
};

} // namespace corvane
