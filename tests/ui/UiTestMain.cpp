// The window tests run on a JUCE message thread like the other tests, but as a
// standalone program does: JUCE then installs its X error handlers, which ignore the
// errors a display without a window manager gives (unknown window-manager atoms).
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
