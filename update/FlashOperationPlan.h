#pragma once
// What a save, a backup or a verify-only reads, planned from the facts it needs (what the
// workflow is doing, the accepted driver, the chosen image's size, the update's route
// plan): nothing is sent, nothing read but the files a route looks for. The workflow
// starts the read chain, or says why it does not.
#include "update/FlashChain.h"
#include "update/RoutePlan.h"
#include "update/UpdateOutcomes.h"
#include "update/WorkflowState.h"

namespace corvane
{
struct OperationPlan
{
    enum class Outcome
    {
        start,   // read `blocks`
        refused, // nothing starts; `text` says why (empty: the plan has nothing to read)
        stopped, // nothing starts: the workflow stops with `reason` and `text`
        warned   // nothing starts: the workflow raises the route plan's `event`
    };
    Outcome outcome = Outcome::refused;
    juce::String text;
    StopReason reason = StopReason::deadEnd;
    int event = 0;
    std::vector<FlashChain::Block> blocks;
};

// What a flash operation plans from.
struct OperationFacts
{
    WorkflowState state = WorkflowState::searching;
    const DriverInfo& driver;
    int32_t imageSize = 0;
    juce::File readBack; // the file each read job fills
};

// A flash operation starts only once the module's version is read and nothing else runs:
// ok, or why not.
juce::Result refusalOfOperation (WorkflowState state);
// Save: `length` bytes (-1: to the end of the sector map) from byte `offset` of the
// flash's layout.
OperationPlan planSave (const OperationFacts& facts, int64_t offset, int64_t length);
// Verify: the blocks an update of the image writes, read back as `route` plans them.
// Backup: every byte that update erases or writes (whole sectors, past the image's end
// where its last sector reaches further), laid out as an image, so that an update with
// the backup gives back the whole old flash.
OperationPlan planReadBack (FlashOperation operation, const OperationFacts& facts, const RoutePlan& route);
// The image bytes an update over `route` writes and compares; 0 when the plan is not sound.
int64_t imageBytesCoveredBy (const RoutePlan& route, int32_t imageSize);

} // namespace corvane
