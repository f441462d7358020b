#pragma once
// The read chain that runs once the module's version is read: a save, a backup or a
// verify-only, or the compare before a resumed or changed-only update's writes. It owns
// the chain while it runs, fills the bar from it and makes the report a flash
// operation ends with; the controller decides what the end leads to.
#include "update/FlashChain.h"
#include "update/UpdateOutcomes.h"
#include "update/UpdateView.h"

#include <memory>

namespace corvane
{
class Platform;
class UpdateRun;

class FlashOperationRun
{
public:
    // The chains it starts run on `parts`.
    FlashOperationRun (UpdateView& view, UpdateRun& run, Platform& platform, FlashChain::Parts parts);
    ~FlashOperationRun();

    // Shows the bar and starts the chain of a flash operation: a save or a backup of
    // `blocks` into `target`, or a verify of them against the chosen image. False when
    // it ended at once: its end follows.
    bool start (FlashOperation operation, std::vector<FlashChain::Block> blocks, const juce::File& target);
    // The same for the compare before an update's writes, which goes on past a
    // difference; the run's estimate counts its bytes before the writes.
    bool startCompare (std::vector<FlashChain::Block> blocks);
    // The chain while one runs, else nullptr.
    const FlashChain* running() const { return chain.get(); }
    // An event of the link: true when the running chain took it.
    bool take (int code);
    bool hasEnded() const;
    // The bar, and the progress said, from the chain's bytes. An update's compare fills
    // the bar with the share of the update found in place.
    void showProgress (UpdateOutcomes& outcomes);
    // The chain leaves with its result (nullptr when none runs).
    std::unique_ptr<FlashChain> finish();
    // A warning or a stop ends the chain: its unfinished file goes, and nothing is kept.
    void abandon();
    // What a finished flash operation's chain found; `checksums`: the module's read
    // blocks carry them.
    OperationReport reportOf (const FlashChain& finished, bool checksums) const;

private:
    bool start (std::unique_ptr<FlashChain> chain, FlashOperation operation);

    UpdateView& view;
    UpdateRun& run;
    Platform& platform;
    FlashChain::Parts parts;
    std::unique_ptr<FlashChain> chain;
    FlashOperation operation = FlashOperation::save;
};

} // namespace corvane
