// Covers: link/ModelTable.cpp, link/PortNames.h, update/FirmwareChecks.cpp, update/FileProblems.cpp
// Every row of the model table through every check and message that reads it: each
// speaks of that row's model, wherever the row stands in the list.
#include "link/ModelTable.h"
#include "link/PortNames.h"
#include "update/FileProblems.h"
#include "update/FirmwareChecks.h"

#include <gtest/gtest.h>

namespace corvane
{
namespace
{
// A file of that name in a folder that does not exist: the name checks read no more.
juce::File named (const juce::String& name) { return juce::File ("/no-such-folder").getChildFile (name); }

juce::String imageOf (const juce::String& start) { return start + "_V1.00.bin"; }

// "the name must start with A, B or C for ..." -> A, B, C
juce::StringArray startsNamedIn (const juce::String& message)
{
    const auto list = message.fromFirstOccurrenceOf ("must start with ", false, false).upToFirstOccurrenceOf (" for ", false, false);
    juce::StringArray starts;
    starts.addTokens (list.replace (" or ", "|").replace (", ", "|"), "|", "");
    starts.removeEmptyStrings();
    return starts;
}

std::vector<int> itemIndices()
{
    std::vector<int> indices;
    for (int i = 0; i < modelNames().size(); ++i)
        indices.push_back (i);
    return indices;
}

TEST (ModelTable, EachItemIsOneModelInTheListTheOptionAndThePortSearch)
{
    int items = 0;
    for (const auto& row : modelTable())
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (portnames::isListedModel (portnames::regularPortName (row.name)), row.portListed);
        if (row.isFamily())
        {
            EXPECT_EQ (portnames::isListedModel (portnames::regularPortName (row.family.alias)), row.portListed);
        }
        if (! row.hasItem)
        {
            EXPECT_EQ (indexOfModel (row), -1);
            continue;
        }
        const int index = indexOfModel (row);
        EXPECT_EQ (index, items++); // the selector's order is the table's
        EXPECT_EQ (modelNames()[index], juce::String (row.name));
        EXPECT_EQ (modelAt (index), &row);
        EXPECT_EQ (modelIndexNamed (row.name), index);
    }
    EXPECT_EQ (modelNames().size(), items);
    EXPECT_EQ (modelAt (items), nullptr);
    EXPECT_EQ (modelAt (-1), nullptr);
}

TEST (ModelTable, EachItemTakesItsOwnNamesWithItsOwnNotice)
{
    for (const int index : itemIndices())
    {
        const auto& row = *modelAt (index);
        SCOPED_TRACE (row.name);
        struct Named
        {
            juce::String start;
            SizeNotice notice;
        };
        std::vector<Named> names { { row.nameStart(), row.byDigits } };
        if (row.isFamily())
            for (const char* spelling : { row.family.spaced, row.family.joined, row.family.alias })
                names.push_back ({ spelling, row.family.notice });

        for (const auto& n : names)
        {
            SCOPED_TRACE (n.start);
            for (const bool atOrAbove : { false, true })
            {
                const auto size = n.notice.threshold - (atOrAbove ? 0 : 1);
                const auto check = checkFirmwareName (imageOf (n.start), index, size);
                ASSERT_EQ (check.verdict, NameVerdict::accepted);
                EXPECT_EQ (check.notice, juce::String (atOrAbove ? n.notice.atOrAbove : n.notice.below));
                EXPECT_EQ (check.updateAllowed, atOrAbove || n.notice.updatableBelow);
                EXPECT_TRUE (check.notice.isEmpty() || firmwareNotices().contains (check.notice));
            }
            // ...and no other item takes them.
            for (const int other : itemIndices())
            {
                const bool takes = checkFirmwareName (imageOf (n.start), other, 0x100000).verdict == NameVerdict::accepted;
                EXPECT_EQ (takes, other == index) << modelNames()[other];
            }
        }
    }
}

// The warning's context line (the window's and the command line's) for a refused name:
// it names the model chosen, and each start it asks for is one that model takes.
TEST (ModelTable, EachRefusalSpeaksOfTheModelChosen)
{
    for (const int index : itemIndices())
    {
        const auto& row = *modelAt (index);
        SCOPED_TRACE (row.name);

        const auto why = whyRejected (named ("Qq000_V1.00.bin"), index);
        EXPECT_TRUE (why.endsWith (" " + juce::String (row.name))) << why;
        const auto starts = startsNamedIn (why);
        EXPECT_FALSE (starts.isEmpty()) << why;
        for (const auto& start : starts)
            EXPECT_EQ (checkFirmwareName (imageOf (start), index, 0x100000).verdict, NameVerdict::accepted) << why;

        // Another model's image: the model chosen is named, and a model said to take
        // such images does take it.
        for (const int other : itemIndices())
        {
            if (other == index)
                continue;
            const auto image = imageOf (modelNames()[other]);
            const auto whyNot = whyRejected (named (image), index);
            EXPECT_TRUE (whyNot.endsWith (" " + juce::String (row.name))) << image << ": " << whyNot;
            if (whyNot.startsWith ("a name of "))
            {
                const auto taker = modelIndexNamed (whyNot.fromFirstOccurrenceOf ("a name of ", false, false).upToFirstOccurrenceOf (" images", false, false));
                ASSERT_GE (taker, 0) << whyNot;
                EXPECT_EQ (checkFirmwareName (image, taker, 0x100000).verdict, NameVerdict::accepted) << whyNot;
            }
        }
    }
}

// A family's names that no item takes are refused as that family's; should an item
// come to take some of them, the others are told which one does.
TEST (ModelTable, FamiliesWithoutAnItemAreRefusedByName)
{
    for (const auto& row : modelTable())
    {
        if (! row.isFamily() || row.hasItem)
            continue;
        for (const char* spelling : { row.family.spaced, row.family.joined, row.family.alias })
        {
            const auto image = imageOf (spelling);
            juce::String taker;
            for (const int index : itemIndices())
                if (checkFirmwareName (image, index, 0x100000).verdict == NameVerdict::accepted)
                    taker = modelNames()[index];
            for (const int index : itemIndices())
            {
                if (modelNames()[index] == taker)
                    continue;
                SCOPED_TRACE (image + " / " + modelNames()[index]);
                const auto check = checkFirmwareName (image, index, 0x100000);
                const auto why = whyRejected (named (image), index);
                ASSERT_NE (check.verdict, NameVerdict::accepted);
                if (check.verdict == NameVerdict::rejectedShowingName) // a model its own digits settle alone
                {
                    EXPECT_TRUE (why.startsWith ("the name must start with ")) << why;
                    continue;
                }
                EXPECT_EQ (why, taker.isEmpty() ? "a name of " + juce::String (row.name) + " images: no model here takes them"
                                                : "a name of " + taker + " images, and the model chosen is " + modelNames()[index]);
            }
        }
    }
}

} // namespace
} // namespace corvane
