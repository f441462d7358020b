// Covers: platform/MessagePump.cpp
// A doorbell rung from another thread is answered once, on the message thread, after what
// JUCE's queue held when it rang; rung while no pump looks, it goes through its post.
#include "platform/MessagePump.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace corvane
{
TEST (MessageDoorbell, RungWhileNoPumpLooksGoesThroughItsPost)
{
    int answers = 0, posts = 0;
    MessageDoorbell bell ([&] { ++answers; }, [&] { ++posts; });
    bell.ring();
    bell.ring();
    EXPECT_EQ (posts, 2);
    EXPECT_EQ (answers, 0);
}

TEST (ThreadedDoorbell, ARingFromAnotherThreadIsAnsweredOnceOnTheMessageThreadAfterWhatWasPostedBefore)
{
    MessagePump pump (MessagePump::LookAhead::always);
    std::vector<std::string> order;
    bool onMessageThread = true;
    const auto answer = [&]
    {
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        order.push_back ("answer");
    };
    MessageDoorbell bell (answer, [&] { juce::MessageManager::callAsync (answer); });

    // Whether a ring comes while the pump looks or while it sleeps, the outcome is the same.
    for (int round = 0; round < 200; ++round)
    {
        order.clear();
        std::thread ringer ([&]
        {
            juce::MessageManager::callAsync ([&] { order.push_back ("before"); });
            bell.ring();
        });
        for (int step = 0; step < 1000 && order.size() < 2; ++step)
            pump.dispatchNext();
        ringer.join();
        MessagePump::dispatchAllWaiting(); // an answer too many would show here
        ASSERT_EQ (order, (std::vector<std::string> { "before", "answer" })) << "round " << round;
    }
    EXPECT_TRUE (onMessageThread);
}

} // namespace corvane
