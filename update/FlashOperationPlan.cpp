#include "update/FlashOperationPlan.h"
#include "update/ReadPlans.h"

#include <utility>

namespace corvane
{
namespace
{
OperationPlan refused (juce::String text)
{
    OperationPlan plan;
    plan.text = std::move (text);
    return plan;
}

OperationPlan stopped (StopReason reason, juce::String text)
{
    OperationPlan plan;
    plan.outcome = OperationPlan::Outcome::stopped;
    plan.reason = reason;
    plan.text = std::move (text);
    return plan;
}

OperationPlan reading (std::vector<FlashChain::Block> blocks)
{
    OperationPlan plan;
    plan.outcome = OperationPlan::Outcome::start;
    plan.blocks = std::move (blocks);
    return plan;
}
} // namespace

juce::Result refusalOfOperation (WorkflowState state)
{
    if (state == WorkflowState::updating || state == WorkflowState::flashOperation)
        return juce::Result::fail ("another operation is running");
    if (state != WorkflowState::ready)
        return juce::Result::fail ("the module's version has not been read");
    return juce::Result::ok();
}

OperationPlan planSave (const OperationFacts& facts, int64_t offset, int64_t length)
{
    if (const auto refusal = refusalOfOperation (facts.state); refusal.failed())
        return refused (refusal.getErrorMessage());
    std::vector<FlashChain::Block> blocks;
    juce::String error;
    if (! saveBlocks (facts.driver, facts.readBack, offset, length, blocks, error))
        return refused (error);
    return reading (std::move (blocks));
}

OperationPlan planReadBack (FlashOperation operation, const OperationFacts& facts, const RoutePlan& route)
{
    if (const auto refusal = refusalOfOperation (facts.state); refusal.failed())
        return refused (refusal.getErrorMessage());
    const bool verify = operation == FlashOperation::verify;
    if (route.route == Route::none)
        return stopped (StopReason::noRoute, noRouteText (facts.driver, facts.imageSize)
                                                 + (verify ? "\nNothing was compared." : "\nNothing was saved or written."));
    if (route.failure != 0)
    {
        OperationPlan plan;
        plan.outcome = OperationPlan::Outcome::warned;
        plan.event = route.failure;
        return plan;
    }
    const auto jobs = route.allJobs();
    if (verify)
    {
        const auto planned = verifiedBlocksOf (jobs);
        if (planned.empty())
            return refused ({});
        return reading (verifyBlocks (planned, facts.imageSize));
    }
    if (jobs.empty())
        return refused ({});
    juce::String error;
    const auto length = changedLayoutBytes (facts.driver, jobs, error);
    std::vector<FlashChain::Block> blocks;
    if (length <= 0 || ! saveBlocks (facts.driver, facts.readBack, 0, length, blocks, error))
        return stopped (StopReason::deadEnd, (error.isNotEmpty() ? error : juce::String ("the update would change no flash"))
                                                 + "\nNothing was saved or written.");
    return reading (std::move (blocks));
}

int64_t imageBytesCoveredBy (const RoutePlan& route, int32_t imageSize)
{
    if (! route.ok())
        return 0;
    int64_t covered = 0;
    for (const auto& block : verifyBlocks (verifiedBlocksOf (route.allJobs()), imageSize))
        covered += block.keep;
    return covered;
}

} // namespace corvane
