#include "sim/VirtualSession.h"
#include "sim/ModuleFaults.h"
#include "sim/ModulePresets.h"
#include "platform/HexText.h"

#include <algorithm>

namespace corvane
{
namespace
{
// The pieces of [from, to) that lie on a chip, in address order.
std::vector<std::pair<uint64_t, uint64_t>> onChips (const ModuleConfig& config, uint64_t from, uint64_t to)
{
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    for (const auto& chip : config.chips)
    {
        const auto a = std::max (from, (uint64_t) chip.base), b = std::min (to, chip.base + chip.size());
        if (a < b)
            pieces.emplace_back (a, b);
    }
    std::sort (pieces.begin(), pieces.end());
    return pieces;
}
} // namespace

bool VirtualSession::open (const juce::String& preset, const juce::StringArray& faults, const juce::File& trace,
                           juce::String& error, const ModulePace& pace)
{
    auto config = modulePreset (preset, pace);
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

bool VirtualSession::loadFlash (const juce::File& file, juce::String& error)
{
    const auto name = file.getFullPathName();
    if (file.isDirectory())
    {
        error = name + " is a folder, not a flash image";
        return false;
    }
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        error = "cannot read " + name;
        return false;
    }
    const auto& config = module->config();
    uint64_t flashEnd = 0;
    for (const auto& chip : config.chips)
        flashEnd = std::max (flashEnd, chip.base + chip.size());
    const auto size = (uint64_t) std::max<juce::int64> (0, in.getTotalLength());
    if (size > flashEnd)
    {
        error = name + " holds " + juce::String (size) + " bytes, more than the module's flash of " + hex (flashEnd) + " bytes";
        return false;
    }

    // Checked whole before anything is loaded, so a refused file leaves the flash as it was.
    constexpr size_t chunk = 1 << 20;
    std::vector<uint8_t> bytes (chunk);
    auto readChunk = [&] (uint64_t at, size_t n) { return in.setPosition ((juce::int64) at) && in.read (bytes.data(), (int) n) == (int) n; };
    for (int pass = 0; pass < 2; ++pass)
        for (uint64_t at = 0; at < size; at += chunk)
        {
            const auto n = (size_t) std::min<uint64_t> (chunk, size - at);
            if (! readChunk (at, n))
            {
                error = "cannot read " + name;
                return false;
            }
            uint64_t next = at;
            for (const auto& [from, to] : onChips (config, at, at + n))
            {
                if (pass == 1)
                    module->loadFlash (from, bytes.data() + (from - at), (size_t) (to - from));
                else if (! std::all_of (bytes.data() + (next - at), bytes.data() + (from - at), [] (uint8_t b) { return b == 0xFF; }))
                    break;
                next = to;
            }
            if (pass == 0 && ! std::all_of (bytes.data() + (next - at), bytes.data() + n, [] (uint8_t b) { return b == 0xFF; }))
            {
                error = name + " holds data between " + hex (at) + " and " + hex (at + n) + " where the module has no flash";
                return false;
            }
        }
    return true;
}

bool VirtualSession::writeFlash (const juce::File& file, juce::String& error) const
{
    // Every byte up to the end of the last chip: erased ones as FF, the factory contents
    // and whatever loadFlash put there included, so loadFlash of the file gives back
    // exactly this flash. Where the module has no flash (between the chips of split
    // flash) the file holds FF, which loadFlash takes for no data.
    uint64_t end = 0;
    for (const auto& chip : module->config().chips)
        end = std::max (end, chip.base + chip.size());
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
            error = "cannot write " + file.getFullPathName() + ": " + out.getStatus().getErrorMessage();
            return false;
        }
    }
    // What the stream still holds must reach the file too.
    out.flush();
    if (out.getStatus().failed())
    {
        error = "cannot write " + file.getFullPathName() + " completely: " + out.getStatus().getErrorMessage();
        return false;
    }
    return true;
}

} // namespace corvane
