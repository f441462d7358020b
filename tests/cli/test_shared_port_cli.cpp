// Covers: cli/RunSession.cpp (another program on the module's ports)
#include "SessionRig.h"

namespace corvane::cli
{
using rig::Outcome;

TEST (SessionSharedPort, AnotherProgramOnTheModulesPortIsNamedAndTheUpdateRefusedBeforeAnythingIsErased)
{
    rig::Rig rig ("qzt242", 0x40000);
    bool connected = false;
    rig.beforeDelivery = [&]
    {
        // Tried again before each delivery until the bus reports the connection made: the module
        // pointer can still be null at first, and the flag then keeps a second connection from
        // being added.
        if (! connected && rig.module != nullptr)
            connected = rig.bus.connectOtherProgram (PortDirection::output, rig.module->portName(), "Clock Source");
    };
    EXPECT_EQ (rig.run(), Outcome::refused);
    EXPECT_TRUE (rig.errorText().contains ("corvane-update: another program is connected to the module's MIDI ports: "
                                           "Clock Source. It can disturb the update: close it (or its connection to the "
                                           "module) and start again. Nothing was erased."))
        << rig.errorText();
    // Counted at the module, so "Nothing was erased" is held against the frames that reached it,
    // not just the printed text.
    for (auto kind : { modulewire::HostFrame::sectorErase, modulewire::HostFrame::writeAddress })
        EXPECT_EQ (rig.module->framesSeen (kind), 0);
    // The host's own record has to agree with the module's counts.
    EXPECT_FALSE (rig.session->controller().hasFlashBeenTouched());
}

} // namespace corvane::cli
