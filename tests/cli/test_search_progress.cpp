// Covers: cli/ConsoleView.cpp, cli/Options.cpp, cli/RunSession.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp, platform/Platform.cpp, platform/PlatformLinux.cpp, platform/SleepHoldLinux.cpp
// The search for a module that stays silent, in this process with time simulated
// (SessionRig.h): a real run waits 101 s for it, so the wait is said as it goes.
#include "SessionRig.h"

namespace corvane::cli
{
using namespace rig;

TEST (CommandLineSession, ASearchForASilentModuleSaysEveryFewSecondsThatItIsStillLooking)
{
    Rig rig ("qzt242");
    EXPECT_EQ (rig.run ({ { FaultKind::silence, 1 } }, 300.0), Outcome::failed);
    juce::StringArray looking;
    juce::StringArray lines;
    lines.addLines (rig.outputText().trimEnd());
    for (const auto& l : lines)
        if (l.startsWith ("Still looking"))
            looking.add (l);
    ASSERT_EQ (looking.size(), 20) << rig.outputText();
    for (int i = 0; i < looking.size(); ++i)
        EXPECT_EQ (looking[i], "Still looking for the module: " + juce::String (5 * (i + 1)) + " s of at most 101 s");
    EXPECT_EQ (lines[0], "Connecting to Module");
    EXPECT_TRUE (rig.errorText().startsWith ("No module detected: Please launch the app again or connect the module."))
        << rig.errorText();
    EXPECT_NEAR (rig.secondsTaken, 101.0, 1.0);
}

} // namespace corvane::cli
