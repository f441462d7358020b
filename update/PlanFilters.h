#pragma once
// Filters on an update's route plan: the plan that continues an interrupted update, and
// the plan that rewrites only the erase units that differ from the image. Both keep the
// route's jobs, their order and their bytes; they only leave out what is already in the
// flash. Pure: nothing here sends or reads anything.
#include "update/RoutePlan.h"
#include "update/UpdateModes.h"

#include <set>
#include <vector>

namespace corvane
{
// A block that a plan writes, reads back and verifies, in the order the update runs them.
struct PlanBlock
{
    size_t pass = 0;          // the plan's pass that writes it
    size_t chainStart = 0;    // the index, in that pass's jobs, of its chain's first job
    int64_t imageOffset = 0;  // where its bytes lie in the image
    int64_t flashAddress = 0; // its first flash byte
    // The erase unit that holds it, by its first flash byte: a pass that programs erases
    // each block by itself; a pass that writes is erased in steps of eraseStepBytes by
    // the pass before it.
    int64_t unitAddress = 0;
    int64_t bytes = 0; // its length as read back and verified
};

std::vector<PlanBlock> planBlocks (const RoutePlan& plan);

// The plan that continues an update whose first `verified` blocks (planBlocks order) were
// verified by the run that left the record, and of which `differing` were read back
// different in this one: the blocks from `verified` on are updated as in a whole update,
// the erase units of the differing ones are erased, written and verified again, and so
// are the blocks that a rewritten programming pass's opening jobs (the chip routes'
// program at 0x40000 and zeroed markers) write over. `fromBlock` gets the first block of
// the tail written again whole.
RoutePlan resumedPlan (const RoutePlan& plan, int verified, int& fromBlock, const std::set<int>& differing = {});

// The plan that rewrites only the erase units holding a block of `differing` (planBlocks
// indices). Every block of such a unit is written, read back and verified, except that a
// block in `blank` (all 0xFF in the image) on a writing pass is not written: the erase
// leaves it so. `report` says what was left out.
//
// A pass both filters keep keeps its whole range as its progress total, with what it
// leaves out counted as done (doneBytes), and a pass left out whole counts in
// bytesAlreadyDone: the progress starts at the share the flash already holds and ends at
// 100 %.
RoutePlan changedOnlyPlan (const RoutePlan& plan, const std::set<int>& differing, const std::set<int>& blank, SkipReport& report);

} // namespace corvane
