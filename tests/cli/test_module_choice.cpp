// Covers: link/ModulePorts.cpp, link/Discovery.cpp (the linked identity), cli/RunSession.cpp
#include "link/ModulePorts.h"
#include "SessionRig.h"

namespace corvane::cli::rig
{
namespace
{
// Two modules of one model and port name on the bus: the rig's, plugged second, and
// another. Without a choice both answer and the run is refused, as the module's
// updater always refused two; with one, the chosen one is updated whole and the
// other hears nothing, its flash as it was.
TEST (ModuleChoiceSession, OneModuleOfTwoIsUpdatedAndTheOtherHearsNothing)
{
    for (const bool choose : { false, true })
    {
        SCOPED_TRACE (choose ? "chosen" : "no choice");
        Rig rig ("qzt242");
        VirtualModule other (rig.bus, rig.config);
        const auto otherFlash = other.readFlash (0, (size_t) rig.demo.image.getSize());
        std::unique_ptr<ChosenModulePorts> ports;
        rig.afterPlug = [&]
        {
            ports = std::make_unique<ChosenModulePorts> (rig.bus);
            if (choose)
            {
                EXPECT_EQ (ports->choose ("1"), "");
            }
            rig.ports = ports.get();
        };
        const auto outcome = rig.run();
        if (! choose)
        {
            EXPECT_EQ (outcome, Outcome::failed);
            EXPECT_TRUE (rig.errorText().contains ("There are more than one Flash connected!")) << rig.errorText();
            continue;
        }
        ASSERT_EQ (outcome, Outcome::succeeded) << rig.errorText();
        juce::MemoryBlock image;
        ASSERT_TRUE (rig.demo.image.loadFileAsData (image));
        EXPECT_EQ (rig.module->readFlash (0, image.getSize()),
                   std::vector<uint8_t> ((const uint8_t*) image.getData(), (const uint8_t*) image.getData() + image.getSize()));
        EXPECT_EQ (other.framesSeenTotal(), 0);
        EXPECT_EQ (other.readFlash (0, otherFlash.size()), otherFlash);
        EXPECT_EQ (rig.session->versions().module.key, ports->chosenModule().identity.key);
    }
}
} // namespace
} // namespace corvane::cli::rig
