#pragma once
// Which blocks a resumed or a changed-only update writes, decided from the record an
// interrupted update of the same image left in QzDoc/ and from the compare that reads
// the flash back before anything is written. What it decides goes into the run
// (UpdateRun: the plan it follows, the blocks it has verified); the controller starts
// the compare and says what was found. The whole update is the default, and needs
// neither: its plan runs as it is.
#include "link/DriverFile.h"
#include "update/FlashChain.h"
#include "update/ResumeRecord.h"
#include "update/UpdateModes.h"
#include "update/UpdateRun.h"

#include <optional>
#include <vector>

namespace corvane
{
class ChosenImage;

class PlannedUpdate
{
public:
    // Plans runs of `image` with the accepted driver that `driver` names.
    PlannedUpdate (UpdateRun& run, ChosenImage& image, const DriverInfo& driver);

    // What an update of `plan` with the chosen image, the model `modelIndex` and the
    // driver writes, as its record names it; nothing when the image or the driver cannot
    // be read whole. Without `withDigest` the image's digest is left for the run to take
    // when it comes (UpdateRun::begin).
    std::optional<ResumeIdentity> identityOf (const RoutePlan& plan, int modelIndex, bool withDigest = true) const;

    // What the record says of an update of `plan`: an offer to go on from it, when it
    // names this very update and its blocks as `plan` lays them out. `ignored`: why a
    // record that is there cannot be used (empty: none, or it names another update).
    struct Offer
    {
        std::optional<ResumeOffer> offer;
        juce::String ignored;
    };
    Offer offer (const RoutePlan& plan, int modelIndex) const;

    // A run of `plan` begins in `mode`. `compare`: the blocks read back and compared
    // before anything is written (none: the plan runs as it is): every block the record
    // calls verified for a resume (a record is a hint, never a proof), every block for a
    // changed-only run.
    struct Start
    {
        std::vector<FlashChain::Block> compare;
        juce::String ignored; // as for an offer
    };
    Start begin (const RoutePlan& plan, UpdateMode mode, int modelIndex);

    // The compare of `kind` has found the blocks at `differingImageOffsets` to differ:
    // the plan the run follows from now on, and the report of a resume or of a
    // changed-only run. The blocks compared equal that the plan leaves as they are count
    // as verified by this run.
    struct Filtered
    {
        RoutePlan plan;
        std::optional<ResumeReport> resumed;
        std::optional<SkipReport> skipped;
    };
    Filtered afterCompare (UpdateRun::Compare kind, const std::vector<int64_t>& differingImageOffsets);

private:
    std::vector<FlashChain::Block> compareOf (const std::vector<int>& blockIndices) const;

    UpdateRun& run;
    ChosenImage& image;
    const DriverInfo& driver;
};

} // namespace corvane
