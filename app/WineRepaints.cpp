/*
 * Flushes the pending repaints of every native window the process has open, on a timer that starts
 * only under Wine.
 */
#include "app/WineRepaints.h"
#include "platform/Platform.h"

namespace corvane
{
WineRepaints::WineRepaints()
{
    if (runsUnderWine())
        startTimerHz (60);
}

WineRepaints::~WineRepaints() { stopTimer(); }

void WineRepaints::timerCallback()
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}

} // namespace corvane
