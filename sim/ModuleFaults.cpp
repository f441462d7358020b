/*
 * Turns fault text into a plan of faults, prints such a plan as text, and decides at each counted
 * occurrence whether a planned fault acts. One table supplies the names for parsing, printing and
 * error messages, and its row order ties it to the enum. A counter built from parsed faults is
 * then asked once per occurrence, and its running counts decide the answer.
 */
#include "sim/ModuleFaults.h"

#include <iterator>

namespace corvane
{
namespace
{
// Every fault in one table, in the order of FaultKind: its name, how it is written with
// its values, and what it does (the help of all three programs shows this text).
constexpr FaultInfo faultTable[] = {
    { FaultKind::dropPacket, "drop-packet", "drop-packet@N", "the Nth data packet the module sends is lost" },
    { FaultKind::badChecksum, "bad-checksum", "bad-checksum@N",
      "the Nth block read carries a wrong checksum (without checksums: a flipped bit)" },
    { FaultKind::silence, "silence", "silence@N", "from the Nth message received on, no answer" },
    { FaultKind::status03, "status-03", "status-03@N", "the Nth status is 03 (failure)" },
    { FaultKind::status02, "status-02", "status-02@N[:S]", "the Nth status is 02 (busy), the real one later (S seconds)" },
    { FaultKind::bitFlip, "bitflip", "bitflip@N[:B]", "the Nth block programmed has a bit flipped (byte B: 0-4095)" },
    { FaultKind::unplug, "unplug", "unplug@N", "at the Nth message received the module vanishes" },
    { FaultKind::rejectDrivers, "reject-drivers", "reject-drivers@N", "from the Nth driver check on, every driver fails" },
    { FaultKind::secondModule, "second-module", "second-module@N", "a second module answers the Nth identify query" },
    { FaultKind::lateReply, "late-reply", "late-reply@N", "the Nth reply comes just after the time-out" },
    { FaultKind::badBlock, "bad-block", "bad-block@N", "every read of the block the Nth read asks for is spoiled" },
};
// This checks the number of rows, not their order. A row's index must equal its enum value,
// because faultInfo indexes by kind and parseFaults casts the index back to a kind.
static_assert (std::size (faultTable) == faultKindCount, "one row per fault kind");

bool actsFromThenOn (FaultKind kind) { return kind == FaultKind::silence || kind == FaultKind::rejectDrivers; }
} // namespace

bool parsePlainDecimal (const juce::String& text, double& value)
{
    // Texts such as "5." and ".5" pass, while "1.2.3" fails because its first and last points
    // differ. On failure `value` keeps what it held.
    if (text.isEmpty() || text == "." || text.length() > 12 || ! text.containsOnly ("0123456789.")
        || text.indexOfChar ('.') != text.lastIndexOfChar ('.'))
        return false;
    value = text.getDoubleValue();
    return true;
}

juce::String plainDecimalText (double value)
{
    // Zeros go before the point: 20 becomes "20.000", then "20.", then "20". Trimming both in one
    // step would turn 20 into "2".
    return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

const FaultInfo& faultInfo (FaultKind kind) { return faultTable[(size_t) kind]; }

juce::String faultName (FaultKind kind) { return faultInfo (kind).name; }

juce::String faultText (const std::vector<ModuleFault>& faults)
{
    juce::StringArray parts;
    for (const auto& fault : faults)
    {
        auto part = faultName (fault.kind) + "@" + juce::String (fault.at);
        // The byte is written only when it differs from the default, so a plain "bitflip@2" prints
        // back without a value.
        if (fault.kind == FaultKind::bitFlip && fault.byteInBlock != ModuleFault {}.byteInBlock)
            part << ":" << fault.byteInBlock;
        // Zero seconds is a real value and is printed; only a negative one means that none was
        // given.
        if (fault.kind == FaultKind::status02 && fault.laterSeconds >= 0.0)
            part << ":" << plainDecimalText (fault.laterSeconds);
        parts.add (part);
    }
    return parts.joinIntoString (",");
}

bool parseFaults (const juce::String& text, std::vector<ModuleFault>& faults, juce::String& error)
{
    juce::StringArray items;
    items.addTokens (text, ", \t", "");
    items.removeEmptyStrings();

    // Items collect here first, so an error in a later item leaves `faults` untouched even when
    // earlier items were good.
    std::vector<ModuleFault> parsed;
    for (const auto& item : items)
    {
        const auto name = item.upToFirstOccurrenceOf ("@", false, false).trim().toLowerCase();
        ModuleFault fault;
        bool known = false;
        for (int k = 0; k < faultKindCount; ++k)
            if (name == faultTable[k].name)
            {
                fault.kind = (FaultKind) k;
                known = true;
            }
        if (! known)
        {
            juce::StringArray all;
            for (const auto& row : faultTable)
                all.add (row.name);
            error = "unknown fault \"" + name + "\" (known: " + all.joinIntoString (", ") + ")";
            return false;
        }
        if (item.contains ("@"))
        {
            const auto after = item.fromFirstOccurrenceOf ("@", false, false);
            const auto count = after.upToFirstOccurrenceOf (":", false, false).trim();
            // At most nine digits keeps the count within an int. An "@" with nothing after it is
            // refused, while an item without "@" keeps occurrence 1.
            if (count.isEmpty() || ! count.containsOnly ("0123456789") || count.length() > 9 || count.getIntValue() < 1)
            {
                error = "fault \"" + item + "\" needs an occurrence of 1 or more after @";
                return false;
            }
            fault.at = count.getIntValue();
            if (after.contains (":") && fault.kind == FaultKind::status02)
            {
                // Seconds until the real status: a plain decimal, at most a day.
                const auto seconds = after.fromFirstOccurrenceOf (":", false, false).trim();
                if (! parsePlainDecimal (seconds, fault.laterSeconds) || fault.laterSeconds > 86400.0)
                {
                    error = "fault \"" + item + "\": status-02 takes the seconds until the real status, from 0 to 86400, after \":\"";
                    return false;
                }
            }
            else if (after.contains (":"))
            {
                const auto byte = after.fromFirstOccurrenceOf (":", false, false).trim();
                // The value must be whole digits, so "bitflip@1:4095" passes, and "bitflip@1:4096"
                // and "bitflip@1:" are refused.
                if (fault.kind != FaultKind::bitFlip || byte.isEmpty() || ! byte.containsOnly ("0123456789")
                    || byte.length() > 4 || byte.getIntValue() > 4095)
                {
                    error = "fault \"" + item + "\": only bitflip (a byte, 0 to 4095) and status-02 (seconds) take a value after \":\"";
                    return false;
                }
                fault.byteInBlock = byte.getIntValue();
            }
        }
        parsed.push_back (fault);
    }
    faults.insert (faults.end(), parsed.begin(), parsed.end());
    error.clear();
    return true;
}

// Counts even when nothing is planned, so a fault added later is measured from the start: after
// five packets, drop-packet@3 no longer acts, but silence@3 acts on the next message. The first
// match in plan order wins. The pointer refers into `planned`, so a later plan() call can
// invalidate it.
const ModuleFault* FaultCounter::act (FaultKind kind)
{
    const int count = ++counts[(size_t) kind];
    // With silence@2, counts 2, 3 and on match; with drop-packet@2, only count 2 does.
    for (const auto& fault : planned)
        if (fault.kind == kind && (count == fault.at || (actsFromThenOn (kind) && count > fault.at)))
            return &fault;
    return nullptr;
}

// Leaves the counts alone, and stays true after the fault has acted.
bool FaultCounter::isPlanned (FaultKind kind) const
{
    for (const auto& fault : planned)
        if (fault.kind == kind)
            return true;
    return false;
}

} // namespace corvane
