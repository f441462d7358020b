#pragma once
// One update run, from the plan made after UPDATE to the success text or a stop: the
// route's plan before and after a filter, the pass the step machine runs next, the
// compare that a resumed or changed-only run does first, the blocks this run has
// verified (the record in QzDoc/ counts them), the progress and the time estimate.
// The controller shows and reports; what the run knows lives here.
#include "platform/Sha256.h"
#include "update/PlanFilters.h"
#include "update/ResumeRecord.h"
#include "update/RoutePlan.h"
#include "update/TimeEstimate.h"

#include <optional>
#include <set>
#include <vector>

namespace corvane
{
// The step the update step machine takes once the job queue has run dry.
enum class UpdateStep : uint8_t
{
    findDriver, // upload the next driver of Drivers/, then command 05
    startRoute, // the module took the driver: read its version, or open the image and pick the route
    nextPass,   // run the plan's next pass
    finish,     // the route's jobs have run: the final step
    showVersion // the version read after a connection has come
};

class UpdateRun
{
public:
    // The compare that runs before a resumed or changed-only update writes anything.
    enum class Compare : uint8_t
    {
        none,
        resumeRecorded,
        changedUnits
    };

    // `nowMs`: the clock the record's writes are spaced by (ResumeRecordKeeper).
    UpdateRun (const juce::File& record, std::function<double()> nowMs) : recordFile (record), keeper (record, std::move (nowMs)) {}
    // Where the record of the update under way is kept.
    const juce::File& record() const { return recordFile; }

    //==== the plan
    // A new run of `whole`, the route's plan before a filter; `identity` is what the
    // record names it by (none: nothing is recorded). An identity without the image's
    // digest takes it from `imageDigest` once that is taken: until then no record is
    // written, and an image that could not be read whole gets none.
    void begin (const RoutePlan& whole, std::optional<ResumeIdentity> identity, Sha256Soon imageDigest = {});
    // The plan the run follows from now on (the whole one, or a filter of it). `kept`:
    // the rates this module kept before, which the time left uses for each kind of work
    // until this run has measured it.
    void follow (RoutePlan filtered, bool afterRead, double nowMs, const std::optional<TimeEstimate::Rates>& kept = std::nullopt);
    // The next pass, or nullptr once every pass has run; the step after it follows.
    const PlannedPass* takePass();
    // The pass running now; only once takePass has given one.
    size_t runningPass() const { return nextPass - 1; }
    bool hasStartedPass() const { return nextPass > 0; }
    UpdateStep stepAfterPass() const { return nextPass < plan.passes.size() ? UpdateStep::nextPass : UpdateStep::finish; }
    const RoutePlan& currentPlan() const { return plan; }
    const RoutePlan& whole() const { return wholePlan; }
    const std::vector<PlanBlock>& blocks() const { return wholeBlocks; }

    //==== the compare before writing
    void startCompare (Compare kind, std::vector<int> blockIndices, int recordedBlocks = 0);
    // The compare's chain reads `readBytes`: the estimate counts them before the writes.
    void compareStarted (int64_t readBytes, double nowMs);
    Compare compareKind() const { return compare; }
    Compare endCompare();
    const std::vector<int>& comparedBlocks() const { return compared; }
    int recordedBlocks() const { return resumeVerified; }

    //==== the record of what this run verified
    // The block at `imageOffset` was read back equal: the record says so.
    void blockVerified (int64_t imageOffset);
    // After a compare: the blocks that compared equal and that `filtered` leaves as they are.
    void settleUnwritten (const RoutePlan& filtered, const std::set<int>& differing);
    bool isSettled (int block) const { return settledBlocks[(size_t) block]; }
    int settledCount() const;
    // The route's blocks, from the first, that this run has verified without a gap.
    int settledPrefix() const;
    // An update is asked for: nothing of the flash has been changed by it yet.
    void newRun() { touched = false; }
    // A job that erases or writes the flash has started. The first one of an update
    // (`updating`) makes another run's record go: it no longer describes the flash.
    void flashChanges (bool updating);
    bool flashTouched() const { return touched; }
    void forgetRecord();
    // The record held back (written at most once a second, or until the image's digest is
    // taken) is written now: before the share it holds is said, as the update stops or warns.
    void settleRecord();
    bool recordIsThisRuns() const { return ownRecord; }
    // The share of the route the record calls verified, once the flash was touched; -1 without.
    int resumablePercent() const;
    // The blocks on a writing pass whose bytes in `image` are all 0xFF.
    std::set<int> blankBlocks (const juce::File& image) const;

    //==== progress: of the running pass, in bytes of its range
    // The pass starts; its progress starts at `doneBytes` of its `rangeBytes`.
    double startPassProgress (int32_t rangeBytes, int32_t doneBytes);
    // `bytes` more done; the bar's value (never below the floor a compare left).
    double advance (int32_t bytes);
    double setDone (int32_t done);
    int32_t passTotal() const { return rangeBytes; }
    int32_t done() const { return progressDone; }
    double value() const { return progressValue; }
    void setValue (double v) { progressValue = v; }
    // What follows a compare starts where its bar stopped.
    void holdFloor() { progressFloor = progressValue; }
    void clearProgress();
    // The whole run's bytes done and its total, for the outcomes.
    std::pair<int64_t, int64_t> runBytes() const;

    // An erase-only first pass shows its sectors as they go.
    bool showsErase() const { return eraseDisplay; }
    void showEraseProgress (bool shows) { eraseDisplay = shows; }
    // The run has ended: no floor, no estimate. A record that waits for the image's
    // digest is written now (the digest is waited for); after the end none is written.
    void end();

    //==== the time left
    TimeEstimate& estimate() { return timeLeft; }
    const TimeEstimate& estimate() const { return timeLeft; }
    void feedEstimate (size_t pass, int64_t done, double nowMs);
    // How long a whole run of `plan` takes at the `kept` rates, said before it starts;
    // nothing when a kind of its work has no rate, or for a figure no module's pace gives.
    static std::optional<double> expectedSeconds (const RoutePlan& plan, const TimeEstimate::Rates& kept);

private:
    void writeRecord();
    // Whether the identity names the image by its digest yet; `wait`: waits for it.
    bool imageNamed (bool wait);

    const juce::File recordFile;
    ResumeRecordKeeper keeper;
    RoutePlan plan;       // the plan run now
    size_t nextPass = 0;  // the pass the step machine runs next
    RoutePlan wholePlan;  // before a filter: the record names blocks by their place in it
    std::vector<PlanBlock> wholeBlocks;
    std::optional<ResumeIdentity> identity;
    Sha256Soon imageDigest; // until the identity has it
    Compare compare = Compare::none;
    std::vector<int> compared; // of wholeBlocks, read back and compared before anything is written
    int resumeVerified = 0;    // resume: the blocks the record says were verified
    // Of wholeBlocks, those this run has verified: read back equal and left as they are,
    // or written and read back equal. The record counts them from the first on.
    std::vector<bool> settledBlocks;
    bool ownRecord = false; // the record in QzDoc/ was written by this run
    bool touched = false;   // a job that erases or writes the flash has run
    int32_t rangeBytes = 0; // the running pass's range: its progress total
    int32_t progressDone = 0;
    double progressValue = 0.0;
    double progressFloor = 0.0; // after a compare, the bar goes on from where it stood
    bool eraseDisplay = false;
    bool readSegment = false; // the estimate's first segment is the compare
    TimeEstimate timeLeft;
};

} // namespace corvane
