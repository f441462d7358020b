#include "sim/VirtualSession.h"
#include "sim/ModuleFaults.h"
#include "sim/ModulePresets.h"

#include <algorithm>

namespace corvane
{
namespace
{
// The end of the highest sector that was ever programmed, by the module's own geometry.
uint64_t highestWrittenSectorEnd (const VirtualModule& module)
{
    const uint64_t written = module.highestWrittenEnd();
    if (written == 0)
        return 0;
    uint64_t end = written;
    for (const auto& chip : module.config().chips)
    {
        uint64_t offset = chip.base;
        for (const auto& [kib, count] : chip.regions)
            for (int i = 0; i < count; ++i)
            {
                const uint64_t next = offset + (uint64_t) kib * 1024;
                if (offset < written && written <= next)
                    end = std::max (end, next);
                offset = next;
            }
    }
    return end;
}
} // namespace

bool VirtualSession::open (const juce::String& preset, const juce::StringArray& faults, const juce::File& trace,
                           juce::String& error)
{
    auto config = modulePreset (preset);
    if (! config)
    {
        error = "unknown virtual module preset \"" + preset + "\" (known: " + presetNames().joinIntoString (", ") + ")";
        return false;
    }
    for (const auto& f : faults)
        if (! parseFaults (f, config->faults, error))
            return false;

    bus = std::make_unique<VirtualMidiBus> (VirtualMidiBus::Delivery::threaded);
    if (trace != juce::File() && ! bus->setTrace (trace))
    {
        error = "cannot write the trace to " + trace.getFullPathName();
        bus.reset();
        return false;
    }
    module = std::make_unique<VirtualModule> (*bus, *config);
    return true;
}

void VirtualSession::close()
{
    module.reset();
    bus.reset();
}

bool VirtualSession::writeFlash (const juce::File& file, juce::String& error) const
{
    const uint64_t end = highestWrittenSectorEnd (*module);
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    constexpr size_t chunk = 1 << 20;
    for (uint64_t a = 0; a < end; a += chunk)
    {
        const auto bytes = module->readFlash (a, (size_t) std::min<uint64_t> (chunk, end - a));
        if (! out.write (bytes.data(), bytes.size()))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    return true;
}

} // namespace corvane
