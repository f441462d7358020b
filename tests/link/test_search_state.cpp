// Covers: link/EventCodes.h, link/SearchState.cpp
// The search's decisions on their own: which search each tick runs, what an answer
// makes of the link, and which outputs an identify scan asks. No ports, no timer.
#include "link/EventCodes.h"
#include "link/SearchState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvane::test
{
namespace
{
using Search = SearchState::Search;
using Identified = SearchState::Identified;

// Renders a step as the event number, a space and the search, so event 3 with a ping reads "3
// ping". A negative event means there is none to post and prints as "-".
std::string said (SearchState::TickStep step)
{
    // A search value that is neither ping nor scan prints as "none", so a new enumerator would
    // pass for an idle tick until it gets a branch here.
    const char* search = step.search == Search::ping ? "ping" : step.search == Search::identifyScan ? "scan" : "none";
    return (step.event >= 0 ? std::to_string (step.event) : std::string ("-")) + " " + search;
}
std::string said (Identified i)
{
    // The last text stands for whatever is neither linked nor afterSwitch; a further enumerator
    // would be reported as a second module.
    return i == Identified::linked ? "linked" : i == Identified::afterSwitch ? "after switch" : "second module";
}
std::string said (bool yes) { return yes ? "yes" : "no"; }

// One input and what the search says to it.
struct Step
{
    const char* what;
    // Takes the state by reference, so what one step changes is what the next step of the
    // conversation finds.
    std::function<std::string (SearchState&)> in;
    std::string out;
};

// The argument tells the search whether jobs are queued. It matters once a link is answered: the
// same tick then gives "- scan" without jobs and "- none" with them.
const auto tick = [] (SearchState& s) { return said (s.tick (false)); };
const auto tickWithJobs = [] (SearchState& s) { return said (s.tick (true)); };
const auto ping = [] (SearchState& s) { return said (s.beginPing()); };
const auto scan = [] (SearchState& s) { return said (s.beginScan (false)); };
// The flag says that the linked port is still listed. It makes the search refuse a scan while it
// is linked, but not after it has given the link up.
const auto scanWithLinkedPortShown = [] (SearchState& s) { return said (s.beginScan (true)); };
const auto identifyReply = [] (SearchState& s) { return said (s.identified()); };
const auto pingReply = [] (SearchState& s) { return said (s.pingAnswered()); };
const auto linked = [] (SearchState& s) { return said (s.isLinked()); };
} // namespace

// Ticks alone drive the alternation here, as no ping or scan is begun between them: i = 0 gives "3
// ping", i = 1 gives "3 scan". The tick after the limit posts event 2 and starts nothing, and the
// one after that opens a new search with a ping.
TEST (SearchState, UnansweredTicksAlternatePingAndScanAndGiveUpAfterTheLimit)
{
    SearchState s;
    for (int i = 0; i < timing::searchTickLimit; ++i)
        ASSERT_EQ (said (s.tick (false)), i % 2 == 0 ? "3 ping" : "3 scan") << "tick " << i + 1;
    EXPECT_EQ (said (s.tick (false)), "2 none");
    EXPECT_EQ (said (s.tick (false)), "3 ping"); // a new search of its own limit
}

// Steps depend on their order, since each expected answer follows from all the inputs before it.
// The first identify reply after a confirmed ping gives "after switch" and no link yet; a further
// scan and reply are needed for "linked".
TEST (SearchState, AnswersDecideWhatTheLinkBecomes)
{
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } conversations[] = {
        { "an updater answers the identify scan",
          { { "tick", tick, "3 ping" },
            { "ping", ping, "yes" },
            { "tick", tick, "3 scan" },
            { "scan", scan, "yes" },
            { "identify reply", identifyReply, "linked" },
            { "tick: the link is looked after", tick, "- scan" },
            { "its port is still there", scanWithLinkedPortShown, "no" },
            { "still linked", linked, "yes" },
            { "its port is gone", scan, "yes" },
            { "no longer linked", linked, "no" } } },
        { "a regular firmware answers the ping, a second ping confirms it, its updater answers",
          { { "tick", tick, "3 ping" },
            { "ping", ping, "yes" },
            { "ping reply", pingReply, "no" },
            { "tick: the confirming ping", tick, "- ping" },
            { "ping", ping, "yes" },
            { "ping reply: confirmed", pingReply, "yes" },
            { "no ping while the switch is pending", ping, "no" },
            { "scan", scan, "yes" },
            { "identify reply of the switched module", identifyReply, "after switch" },
            { "not linked yet", linked, "no" },
            { "tick", tick, "- scan" },
            { "scan", scan, "yes" },
            { "identify reply", identifyReply, "linked" } } },
        { "two modules answer one scan",
          { { "tick", tick, "3 ping" },
            { "tick", tick, "3 scan" },
            { "scan", scan, "yes" },
            { "first reply", identifyReply, "linked" },
            { "second reply", identifyReply, "second module" },
            { "given up", linked, "no" },
            { "a later scan searches afresh", scanWithLinkedPortShown, "yes" },
            { "one reply", identifyReply, "linked" } } },
        { "queued jobs keep an answered search quiet",
          { { "scan", scan, "yes" }, { "identify reply", identifyReply, "linked" }, { "tick", tickWithJobs, "- none" } } },
    };
    for (const auto& c : conversations)
    {
        SCOPED_TRACE (c.name);
        // Each conversation gets a fresh state. Within one, a wrong answer does not stop the steps
        // behind it, so the first failure reported is the one to look at.
        SearchState s;
        for (const auto& step : c.steps)
            EXPECT_EQ (step.in (s), step.out) << step.what;
    }
}

// A regular firmware that answers only the last ping before the search gives up (the
// 99th tick's) is confirmed and switched all the same; an answer starts the count of
// unanswered ticks again, so a module that then misses the confirming ping still has a
// whole search of its own.
TEST (SearchState, APingAnsweredLateStillLeadsToTheSwitch)
{
    // `n` unanswered ticks, each running the search it names, from a ping or a scan on.
    const auto unanswered = [] (int n, bool pingFirst)
    {
        std::vector<Step> steps;
        for (int i = 0; i < n; ++i)
        {
            const bool pinging = (i % 2 == 0) == pingFirst;
            steps.push_back ({ "unanswered tick", tick, pinging ? "3 ping" : "3 scan" });
            steps.push_back ({ pinging ? "ping" : "scan", pinging ? ping : scan, "yes" });
        }
        return steps;
    };
    const auto then = [] (std::vector<Step> a, const std::vector<Step>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Step> answeredOnTheLastPing = then (unanswered (timing::searchTickLimit - 2, true),
                                                          { { "the 99th tick", tick, "3 ping" }, { "ping", ping, "yes" }, { "ping reply", pingReply, "no" } });
    const std::vector<Step> confirmingPingSent { { "tick: the confirming ping", tick, "- ping" }, { "ping", ping, "yes" } };
    const std::vector<Step> confirmed { { "ping reply: confirmed", pingReply, "yes" },
                                        { "no ping while the switch is pending", ping, "no" },
                                        { "scan", scan, "yes" },
                                        { "identify reply of the switched module", identifyReply, "after switch" } };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } conversations[] = {
        { "the last ping answered, then the confirming one", then (then (answeredOnTheLastPing, confirmingPingSent), confirmed) },
        { "the last ping answered, the confirming one missed, the next one answered",
          then (then (then (answeredOnTheLastPing, confirmingPingSent), unanswered (1, false)),
                then ({ { "tick", tick, "3 ping" }, { "ping", ping, "yes" } }, confirmed)) },
        { "the confirming ping missed: a whole search follows before it gives up",
          then (then (then (answeredOnTheLastPing, confirmingPingSent), unanswered (timing::searchTickLimit, false)),
                { { "the limit", tick, "2 none" } }) },
    };
    for (const auto& c : conversations)
    {
        SCOPED_TRACE (c.name);
        SearchState s;
        for (size_t i = 0; i < c.steps.size(); ++i)
            ASSERT_EQ (c.steps[i].in (s), c.steps[i].out) << c.steps[i].what << " (step " << i + 1 << ")";
    }
}

// The plan is computed from names and open flags alone. With an open QZTHK input, outputs 1 and 2
// are asked and the open Kp800 at 0 is left out. Without one, KM52 and Kp800 are asked but Kp700
// is not, and it is the Kp800 that brings the relaunch, as KM52 alone does not.
TEST (SearchState, AnIdentifyScanAsksTheOutputsTheOpenPortsPointTo)
{
    const struct
    {
        const char* name;
        juce::StringArray inputs;
        // Goes by index with the names: inputOpen[i] belongs to inputs[i], and likewise for the
        // outputs, so each pair of lists must have the same length.
        std::vector<bool> inputOpen;
        juce::StringArray outputs;
        std::vector<bool> outputOpen;
        // Indexes into outputs, in ascending order; the comparison is exact, so order and
        // duplicates count.
        std::vector<int> queried;
        bool relaunch;
    } cases[] = {
        { "an updater input open: only updater outputs", { "QZTHK MIDI 1" }, { true },
          { "Kp800 MIDI 1", "QZTHK MIDI 1", "QZTHK MIDI 2" }, { true, true, true }, { 1, 2 }, false },
        { "a KM52 input is no updater: the listed models are asked, KM52 without relaunch", { "KM52 MIDI 1" }, { true },
          { "KM52 MIDI 1", "Synth" }, { true, true }, { 0 }, false },
        { "a regular firmware ends the scan with a relaunch", {}, {},
          { "KM52 MIDI 1", "Kp800 MIDI 1", "Kp700 MIDI 1" }, { true, true, true }, { 0, 1 }, true },
        { "ports that did not open count for nothing", { "QZTHK MIDI 1" }, { false },
          { "QZTHK MIDI 1", "Kp800 MIDI 1" }, { true, false }, {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = planIdentifyScan (c.inputs, c.inputOpen, c.outputs, c.outputOpen);
        EXPECT_EQ (plan.queried, c.queried);
        EXPECT_EQ (plan.relaunch, c.relaunch);
    }
}

} // namespace corvane::test
