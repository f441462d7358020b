#include "link/SearchState.h"
#include "link/EventCodes.h"
#include "link/PortNames.h"

namespace corvane
{
SearchState::TickStep SearchState::tick (bool jobsQueued)
{
    if (! answered)
    {
        secondPingSent = false;
        // The first attempt is a ping, because lastSearch starts as identifyScan. With a limit of
        // 100, ticks 1 to 100 each search and tick 101 gives up, clearing the count so that the
        // next tick starts a new round.
        if (scanTicks == timing::searchTickLimit)
        {
            scanTicks = 0;
            identifyReplies = 0;
            return { event::searchGivenUp, Search::none };
        }
        ++scanTicks;
        lastSearch = lastSearch == Search::identifyScan ? Search::ping : Search::identifyScan;
        return { event::searchAttempt, lastSearch };
    }
    // An answered module is looked after only while no job waits for it.
    if (jobsQueued)
        return {};
    // lastSearch still names the search that was answered, since this branch leaves it alone;
    // secondPingSent keeps the confirming ping from being repeated on later ticks.
    if (lastSearch == Search::ping && ! secondPingSent)
    {
        secondPingSent = true;
        linkMode = LinkMode::confirmingPing;
        return { -1, Search::ping };
    }
    return { -1, Search::identifyScan };
}

void SearchState::giveUp()
{
    scanTicks = 0;
    identifyReplies = 0;
    secondPingSent = false;
}

bool SearchState::beginPing()
{
    if (switchPending)
        return false;
    answered = false;
    return true;
}

bool SearchState::beginScan (bool linkedPortShown)
{
    if (linked && linkedPortShown)
        return false;
    linked = false;
    answered = false;
    identifyReplies = 0; // a new search: a second reply to it means a second module
    return true;
}

SearchState::Identified SearchState::identified()
{
    // The count runs across the whole scan, so the first reply gives 1 and goes on, while a second
    // gives 2 and drops the link.
    if (++identifyReplies > 1)
    {
        // The pair is closed, so the link no longer stands: a later scan searches afresh.
        linked = false;
        identifyReplies = 0;
        return Identified::secondModule;
    }
    scanTicks = 0;
    answered = true;
    if (linkMode == LinkMode::regularFirmware)
    {
        linkMode = LinkMode::plain;
        return Identified::afterSwitch;
    }
    linked = true;
    return Identified::linked;
}

bool SearchState::pingAnswered()
{
    scanTicks = 0;
    answered = true;
    if (linkMode != LinkMode::confirmingPing)
        return false;
    linkMode = LinkMode::regularFirmware;
    switchPending = true;
    return true;
}

ScanPlan planIdentifyScan (const juce::StringArray& inputNames, const std::vector<bool>& inputOpen,
                           const juce::StringArray& outputNames, const std::vector<bool>& outputOpen)
{
    using namespace portnames;
    bool updaterPresent = false;
    for (size_t i = 0; i < inputOpen.size() && (int) i < inputNames.size(); ++i)
        if (inputOpen[i] && ! inputNames[(int) i].contains (km52Token))
            updaterPresent = true;

    ScanPlan plan;
    for (int j = 0; j < outputNames.size() && (size_t) j < outputOpen.size(); ++j)
    {
        if (! outputOpen[(size_t) j])
            continue;
        const auto& name = outputNames[j];
        if (updaterPresent)
        {
            if (name.contains (updaterToken))
                plan.queried.push_back (j);
        }
        else if (isListedModel (name))
        {
            plan.queried.push_back (j);
            // The output that causes the relaunch is already in the list as its last entry; later
            // outputs are not looked at.
            if (! name.contains (km52Token))
            {
                plan.relaunch = true;
                break;
            }
        }
    }
    return plan;
}

} // namespace corvane
