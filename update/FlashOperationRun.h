#pragma once
// The read chain that runs once the module's version is read: a save, a backup or a
// verify-only, or the compare before a resumed or changed-only update's writes. It owns
// the chain while it runs, fills the bar from it and makes the report a flash
// operation ends with; the controller decides what the end leads to.
#include "update/UpdateOutcomes.h"
#include "update/UpdateView.h"

#include <memory>

namespace corvane
{
class FlashChain;
class Platform;
class UpdateRun;

class FlashOperationRun
{
public:
    FlashOperationRun (UpdateView& view, UpdateRun& run, Platform& platform);
    ~FlashOperationRun();

    // Shows the bar and starts `chain`. False when it ended at once: its end follows.
    bool start (std::unique_ptr<FlashChain> chain, FlashOperation operation);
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
    UpdateView& view;
    UpdateRun& run;
    Platform& platform;
    std::unique_ptr<FlashChain> chain;
    FlashOperation operation = FlashOperation::save;
};

} // namespace corvane
