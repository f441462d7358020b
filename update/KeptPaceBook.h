#pragma once
// The pace a module kept in its last update here (QzDoc/module-pace.json): read to say
// how long an update will take and to start a run's time left from it, said when it
// cannot be used, and kept again at an update's end. A module is named by the model
// chosen and the flash driver it took; another driver or model has no kept pace.
#include "link/DriverFile.h"
#include "update/PaceRecord.h"
#include "update/TimeEstimate.h"

#include <optional>

namespace corvane
{
class KeptPaceBook
{
public:
    explicit KeptPaceBook (juce::File record) : recordFile (std::move (record)) {}

    const juce::File& file() const { return recordFile; }
    // The module as its pace and a resume record name it; nothing without a model or
    // with a driver file that cannot be read.
    static std::optional<KeptPace> identify (const DriverInfo& driver, int modelIndex);
    // The pace kept for the module that took `driver` as the model `modelIndex`; nothing
    // when the record names another module or none.
    std::optional<KeptPace> keptFor (const DriverInfo& driver, int modelIndex) const;
    // Why the record cannot be used; empty when it can, or when there is none.
    juce::String whyUnusable() const;
    // What `estimate` measured soundly is kept for the next update of the module that
    // took `driver` as the model `modelIndex`.
    void remember (const TimeEstimate& estimate, const DriverInfo& driver, int modelIndex, int64_t imageSize) const;

private:
    juce::File recordFile;
};

} // namespace corvane
