// How long an update will take, said before it starts: at the pace the same module kept
// in its last update here, which QzDoc/ keeps. A module not updated here before (or
// with another driver) gets no figure: there is nothing honest to reckon it from.
#include "platform/Sha256.h"
#include "update/FirmwareChecks.h"
#include "update/PaceRecord.h"
#include "update/UpdateController.h"

#include <algorithm>

namespace corvane
{
juce::File UpdateController::paceRecordFile() const { return paths.docFolder.getChildFile ("module-pace.json"); }

// The module as its pace and a resume record name it: the model chosen and the flash
// driver it took.
std::optional<KeptPace> UpdateController::moduleIdentity() const
{
    if (modelIndex < 0 || modelIndex >= modelNames().size() || driverInfo.path.isEmpty())
        return std::nullopt;
    const auto digest = sha256OfFile (juce::File (driverInfo.path));
    if (! digest)
        return std::nullopt;
    KeptPace module;
    module.model = modelNames()[modelIndex];
    module.driverSha256 = *digest;
    module.chip = driverInfo.chipName;
    module.flashType = driverInfo.flashType;
    return module;
}

std::optional<double> UpdateController::expectedSeconds() const
{
    if (workflowState != WorkflowState::ready || imageSize <= 0)
        return std::nullopt;
    const auto kept = readKeptPace (paceRecordFile());
    const auto module = kept ? moduleIdentity() : std::nullopt;
    if (! module || ! module->sameModule (*kept))
        return std::nullopt;
    const auto planned = planForImage();
    return planned.ok() ? TimeEstimate::secondsAt (workSegmentsOf (planned, 0), kept->rates) : std::nullopt;
}

// At an update's end, whatever it measured soundly is kept for the next one; a kind this
// run did not do (a whole update reads nothing first) keeps the pace kept before.
void UpdateController::rememberPace()
{
    const auto measured = estimate.measuredRates();
    if (std::none_of (measured.begin(), measured.end(), [] (const auto& r) { return r.has_value(); }))
        return;
    auto module = moduleIdentity();
    if (! module)
        return;
    if (const auto kept = readKeptPace (paceRecordFile()); kept && kept->sameModule (*module))
        module->rates = kept->rates;
    for (size_t k = 0; k < measured.size(); ++k)
        if (measured[k])
            module->rates[k] = measured[k];
    writeKeptPace (paceRecordFile(), *module);
}

} // namespace corvane
