#pragma once
// The port system with a count of the messages that arrive through it: each is a
// sign that the module is alive, even in the middle of one long job.
#include "link/MidiPorts.h"

#include <atomic>
#include <cstdint>

namespace corvane::cli
{
class CountingPorts final : public MidiPortSystem
{
public:
    explicit CountingPorts (MidiPortSystem& inner);

    juce::StringArray getInputNames() override { return system.getInputNames(); }
    juce::StringArray getOutputNames() override { return system.getOutputNames(); }
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputHandler& handler) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override { return system.openOutput (index); }

    // Messages received on every input opened so far. Any thread.
    uint64_t received() const { return count.load(); }

private:
    MidiPortSystem& system;
    std::atomic<uint64_t> count { 0 };
};

} // namespace corvane::cli
