// How long an update will take, said before it starts: at the pace the same module kept
// in its last update here, which QzDoc/ keeps. A module not updated here before (or
// with another driver) gets no figure: there is nothing honest to reckon it from.
#include "platform/Sha256.h"
#include "update/FirmwareChecks.h"
#include "update/PaceRecord.h"
#include "update/UpdateController.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
juce::File UpdateController::paceRecordFile() const { return paths.docFolder.getChildFile ("module-pace.json"); }

// The module as its pace and a resume record name it: the model chosen and the flash
// driver it took.
std::optional<KeptPace> UpdateController::moduleIdentity() const
{
    if (modelIndex < 0 || modelIndex >= modelNames().size() || drivers.info().path.isEmpty())
        return std::nullopt;
    const auto digest = sha256OfFile (juce::File (drivers.info().path));
    if (! digest)
        return std::nullopt;
    KeptPace module;
    module.model = modelNames()[modelIndex];
    module.driverSha256 = *digest;
    module.chip = drivers.info().chipName;
    module.flashType = drivers.info().flashType;
    return module;
}

std::optional<double> UpdateController::expectedSeconds() const
{
    if (workflowState != WorkflowState::ready || image.size() <= 0)
        return std::nullopt;
    const auto kept = readKeptPace (paceRecordFile());
    const auto module = kept ? moduleIdentity() : std::nullopt;
    if (! module || ! module->sameModule (*kept))
        return std::nullopt;
    const auto planned = planForImage();
    const auto seconds = planned.ok() ? TimeEstimate::secondsAt (workSegmentsOf (planned, 0), kept->rates) : std::nullopt;
    // The rates read are each a module's pace, so the figure is sane already; this keeps
    // it so whatever the plan (never a negative or overflowing number in the log).
    if (! seconds || ! std::isfinite (*seconds) || *seconds < 0.0 || *seconds > longestExpectedSeconds)
        return std::nullopt;
    return seconds;
}

// The running update's time left starts from the kept pace of this module, driver and
// model; each kind moves over to this run's own rate as it is measured.
void UpdateController::seedEstimate()
{
    const auto kept = readKeptPace (paceRecordFile());
    const auto module = kept ? moduleIdentity() : std::nullopt;
    if (module && module->sameModule (*kept))
        run.estimate().seed (kept->rates);
}

// At an update's end, whatever it measured soundly is kept for the next one; a kind this
// run did not do (a whole update reads nothing first) keeps the pace kept before, and so
// does a kind this run did little of: a changed-only or resumed run that rewrote a few
// erase units measured its writing over a few blocks, the first of them after a long
// compare read, and a whole update's pace is the better guess of the next whole update.
// Once per update, as it starts: a kept pace that cannot be used is said, not passed over.
void UpdateController::sayUnusablePace()
{
    const auto reading = readPaceRecord (paceRecordFile());
    if (reading.status == PaceReading::Status::unusable)
        outcomes->keptPaceIgnored ("the kept pace " + paceRecordFile().getFullPathName() + " cannot be used: " + reading.why);
}

void UpdateController::rememberPace()
{
    auto measured = run.estimate().measuredRates();
    for (auto& rate : measured)
        if (rate && ! isModulePace (*rate))
            rate.reset(); // no module's: a clock that jumped, or no MIDI port's pace
    if (std::none_of (measured.begin(), measured.end(), [] (const auto& r) { return r.has_value(); }))
        return;
    auto module = moduleIdentity();
    if (! module)
        return;
    const auto kept = readKeptPace (paceRecordFile());
    const bool sameModule = kept && kept->sameModule (*module);
    if (sameModule)
        module->rates = kept->rates;
    const auto bytes = run.estimate().measuredBytes();
    for (size_t k = 0; k < measured.size(); ++k)
        if (measured[k] && (! sameModule || ! kept->rates[k] || bytes[k] >= image.size() / 4))
            module->rates[k] = measured[k];
    writeKeptPace (paceRecordFile(), *module);
}

} // namespace corvane
