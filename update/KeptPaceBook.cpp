#include "update/KeptPaceBook.h"
#include "platform/Sha256.h"
#include "update/FirmwareChecks.h"

#include <algorithm>

namespace corvane
{
std::optional<KeptPace> KeptPaceBook::identify (const DriverInfo& driver, int modelIndex)
{
    if (modelIndex < 0 || modelIndex >= modelNames().size() || driver.path.isEmpty())
        return std::nullopt;
    const auto digest = sha256OfFile (juce::File (driver.path));
    if (! digest)
        return std::nullopt;
    KeptPace module;
    module.model = modelNames()[modelIndex];
    module.driverSha256 = *digest;
    module.chip = driver.chipName;
    module.flashType = driver.flashType;
    return module;
}

std::optional<KeptPace> KeptPaceBook::keptFor (const DriverInfo& driver, int modelIndex) const
{
    auto kept = readKeptPace (recordFile);
    const auto module = kept ? identify (driver, modelIndex) : std::nullopt; // no digest without a record
    if (! module || ! module->sameModule (*kept))
        return std::nullopt;
    return kept;
}

juce::String KeptPaceBook::whyUnusable() const
{
    const auto reading = readPaceRecord (recordFile);
    return reading.status == PaceReading::Status::unusable ? reading.why : juce::String();
}

// A kind this run did not do (a whole update reads nothing first) keeps the pace kept
// before, and so does a kind this run did little of: a changed-only or resumed run that
// rewrote a few erase units measured its writing over a few blocks, the first of them
// after a long compare read, and a whole update's pace is the better guess of the next
// whole update.
void KeptPaceBook::remember (const TimeEstimate& estimate, const DriverInfo& driver, int modelIndex, int64_t imageSize) const
{
    auto measured = estimate.measuredRates();
    for (auto& rate : measured)
        if (rate && ! isModulePace (*rate))
            rate.reset(); // no module's: a clock that jumped, or no MIDI port's pace
    if (std::none_of (measured.begin(), measured.end(), [] (const auto& r) { return r.has_value(); }))
        return;
    auto module = identify (driver, modelIndex);
    if (! module)
        return;
    const auto kept = readKeptPace (recordFile);
    const bool sameModule = kept && kept->sameModule (*module);
    if (sameModule)
        module->rates = kept->rates;
    const auto bytes = estimate.measuredBytes();
    for (size_t k = 0; k < measured.size(); ++k)
        if (measured[k] && (! sameModule || ! kept->rates[k] || bytes[k] >= imageSize / 4))
            module->rates[k] = measured[k];
    writeKeptPace (recordFile, *module);
}

} // namespace corvane
