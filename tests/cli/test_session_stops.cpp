// Covers: cli/ConsoleView.cpp, cli/Options.cpp, cli/RunSession.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp, platform/Platform.cpp, platform/PlatformLinux.cpp, platform/SleepHoldLinux.cpp
// The command line's session in this process against the virtual module (SessionRig.h):
// where in an update a stop signal ends it.
#include "platform/Platform.h"
#include "SessionRig.h"

namespace corvane::cli
{
using namespace rig;

TEST (CommandLineSession, AStopSignalEndsTheUpdateAtOnceOrAfterTheBlockInFlight)
{
    struct Case
    {
        const char* when;
        bool duringErase; // else: as soon as the session runs, before the module is found
        int signals;
        const char* said;
        bool eraseSent;            // an erase reached the module at all
        bool moreAfterTheSignal;   // the job in flight still had messages to send
    };
    const Case cases[] = {
        { "while connecting", false, 1,
          "corvane-update: stopped by SIGINT before anything was erased: the module was not changed.\n", false, false },
        { "once during the first erase", true, 1,
          "corvane-update: SIGINT: stopping once the block in flight is written (a second Ctrl-C stops at once)\n"
          "corvane-update: stopped by SIGINT after the block in flight: the module holds a half-written flash; a new "
          "update will repair it.\n",
          true, true },
        { "twice during the first erase", true, 2,
          "corvane-update: SIGINT: stopping once the block in flight is written (a second Ctrl-C stops at once)\n"
          "corvane-update: stopped at once by SIGINT: the module holds a half-written flash; a new update will repair it.\n",
          true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.when);
        Rig rig ("qzt242");
        std::ostringstream wire;
        rig.bus.setTrace (wire);
        bool sent = false;
        rig.beforeDelivery = [&]
        {
            if (sent || (c.duringErase && ! rig.session->controller().hasFlashBeenTouched()))
                return;
            sent = true;
            rig.bus.traceComment ("signal");
            for (int n = 0; n < c.signals; ++n)
                rig.session->stopSignal (stopSignalInterrupt, 1);
        };
        EXPECT_EQ (rig.run(), Outcome::stopped);
        EXPECT_EQ (rig.session->stoppedBySignal(), (int) stopSignalInterrupt);
        EXPECT_EQ (rig.errorText(), c.said);
        rig.bus.clearTrace();

        // What the host sent after the signal: the rest of the job in flight (the
        // block being erased and written), never the next job (its read-back), and
        // nothing at all when the session stopped at once.
        std::istringstream in (wire.str());
        std::vector<std::string> sentAfter;
        bool marked = false, eraseSent = false;
        for (std::string line; std::getline (in, line);)
        {
            marked = marked || line == "# signal";
            eraseSent = eraseSent || line.rfind ("> F0 00 20 54 7D 04", 0) == 0;
            if (marked && line.rfind ("> ", 0) == 0)
                sentAfter.push_back (line.substr (0, 40));
        }
        ASSERT_TRUE (marked);
        EXPECT_EQ (eraseSent, c.eraseSent);
        EXPECT_EQ (! sentAfter.empty(), c.moreAfterTheSignal);
        for (const auto& line : sentAfter)
        {
            const bool readRequest = line.rfind ("> F0 00 20 54 7D 02", 0) == 0 && line.find ("01 F7") != std::string::npos;
            EXPECT_FALSE (readRequest || line.rfind ("> F0 00 20 54 7D 04", 0) == 0
                          || line.rfind ("> F0 00 20 54 7D 03", 0) == 0)
                << line;
        }
    }
}

} // namespace corvane::cli
