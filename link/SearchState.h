#pragma once
// The search for the module as decisions without ports: which search the timer runs
// next and when it gives up, what an answer makes of the link, and which outputs an
// identify scan asks. communication opens and closes the ports, sends and posts.
#include <juce_core/juce_core.h>

#include <vector>

namespace corvane
{
namespace timing
{
// The search for a module: one attempt per period; the one after the limit gives up.
constexpr int searchPeriodMs = 1000;
constexpr int searchTickLimit = 100;
} // namespace timing

class SearchState
{
public:
    enum class Search
    {
        none,
        ping,        // every port: finds a module still in its regular firmware
        identifyScan // the updater's ports, or the listed models'
    };
    struct TickStep
    {
        int event = -1; // posted before the search runs; -1: none
        Search search = Search::none;
    };
    // A tick of the search timer (nothing in flight). The timer is stopped and the scan
    // ports are closed first, whatever it decides.
    TickStep tick (bool jobsQueued);

    bool beginPing();                     // false while the switch to the updater is pending
    bool beginScan (bool linkedPortShown); // false when the link stands: nothing changes

    enum class Identified
    {
        secondModule, // two modules answered: the link is given up
        afterSwitch,  // the module that was switched to its updater answered again
        linked        // event 1
    };
    Identified identified();
    bool pingAnswered(); // true: a regular firmware is confirmed and the switch is due (event 53)
    // The search ends before its tick limit (a module's port that another program
    // holds), as it ends at the limit: the next search starts from its first tick.
    void giveUp();

    bool isAnswered() const { return answered; }
    bool isLinked() const { return linked; }

private:
    bool answered = false;
    bool linked = false;
    int scanTicks = 0;
    // The search the timer ran last; the next tick runs the other one.
    Search lastSearch = Search::identifyScan;
    // What an answered module is taken for: after a ping search answered, a second ping
    // confirms the regular firmware, which is then switched to the updater.
    enum class LinkMode { plain, confirmingPing, regularFirmware };
    LinkMode linkMode = LinkMode::plain;
    bool switchPending = false;
    bool secondPingSent = false;
    int identifyReplies = 0;
};

// The outputs an identify scan asks, in order, from the port names and which ports
// opened. With an updater input open only updater outputs are asked; otherwise the
// listed models are, and a regular firmware among them (not of the KM52 family, which
// keeps its port name) ends the scan with a relaunch of the updater.
struct ScanPlan
{
    std::vector<int> queried;
    bool relaunch = false;
};
ScanPlan planIdentifyScan (const juce::StringArray& inputNames, const std::vector<bool>& inputOpen,
                           const juce::StringArray& outputNames, const std::vector<bool>& outputOpen);

} // namespace corvane
