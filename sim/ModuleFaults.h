#pragma once
// Faults the virtual module can show on demand, each at the Nth occurrence of what
// it acts on, written as text such as "drop-packet@3" or "silence@2,bitflip@1".
//
//   drop-packet@N    the Nth data packet the module sends is lost
//   bad-checksum@N   the Nth block read carries a wrong checksum trailer (checksum mode)
//                    or, without checksums, a flipped bit in its data
//   silence@N        from the Nth frame received on, the module answers nothing
//   status-03@N      the Nth status is 03, a failure; the operation is not carried out
//   status-02@N      the Nth status is 02 (busy); the real status follows later, by the
//                    timing model's laterStatusMs; status-02@N:S follows S seconds later
//   bitflip@N        the Nth data block programmed into flash gets one bit flipped, in
//                    its byte 2048; bitflip@N:B flips a bit of byte B (0 to 4095) instead
//   unplug@N         at the Nth frame received the module is unplugged: its ports vanish
//   reject-drivers@N from the Nth driver check on, every flash driver is rejected
//   second-module@N  a second module answers its Nth identify query as well
//   late-reply@N     the Nth reply arrives just after the host's time-out
//   bad-block@N      the block that the Nth read request asks for never arrives intact:
//                    every read of it carries a wrong checksum trailer (checksum mode)
//                    or, without checksums, a flipped bit in its data, in another byte
//                    each time
// Without "@N" a fault acts at the first occurrence.
#include <juce_core/juce_core.h>
#include <array>
#include <vector>

namespace corvane
{
enum class FaultKind
{
    dropPacket,
    badChecksum,
    silence,
    status03,
    status02,
    bitFlip,
    unplug,
    rejectDrivers,
    secondModule,
    lateReply,
    badBlock
};
constexpr int faultKindCount = 11;

struct ModuleFault
{
    FaultKind kind = FaultKind::dropPacket;
    int at = 1;              // the occurrence, counted from 1
    int byteInBlock = 2048;  // bitflip: the byte of the 4096-byte block that takes the flip
    double laterSeconds = -1.0; // status-02: when the real status follows; below 0 the timing model says
};

// A plain decimal such as "20" or "0.5" (digits and at most one point, no sign or
// exponent), read into `value`; false for anything else.
bool parsePlainDecimal (const juce::String& text, double& value);
// A value as parsePlainDecimal reads it, without trailing zeros: 20, 0.5, 2.125.
juce::String plainDecimalText (double value);

// A fault as the help and the docs name it.
struct FaultInfo
{
    FaultKind kind;
    const char* name;   // as typed: "bitflip"
    const char* syntax; // with its values: "bitflip@N[:B]"
    const char* help;   // what it does, in one line
};
const FaultInfo& faultInfo (FaultKind);

juce::String faultName (FaultKind);
juce::String faultText (const std::vector<ModuleFault>&); // "drop-packet@3,silence@1,bitflip@2:4095"

// Parses a list separated by commas or blanks and appends it to `faults`, so several
// texts add up. On an unknown name or a bad count it returns false and says why in
// `error`; `faults` is then left unchanged.
bool parseFaults (const juce::String& text, std::vector<ModuleFault>& faults, juce::String& error);

// Counts occurrences per kind and says when a fault acts. Not thread-safe by itself:
// the module calls it under its own lock.
class FaultCounter
{
public:
    explicit FaultCounter (std::vector<ModuleFault> faults = {}) : planned (std::move (faults)) {}

    // Counts one occurrence of `kind` and returns the fault that acts on it, if any.
    // silence and reject-drivers act from their occurrence on, the others once.
    const ModuleFault* act (FaultKind kind);
    bool occurs (FaultKind kind) { return act (kind) != nullptr; }
    bool isPlanned (FaultKind kind) const;
    int occurrences (FaultKind kind) const { return counts[(size_t) kind]; }
    // Adds a fault while the module runs, counted like the others from the start.
    void plan (const ModuleFault& fault) { planned.push_back (fault); }

private:
    std::vector<ModuleFault> planned;
    std::array<int, faultKindCount> counts {};
};

} // namespace corvane
