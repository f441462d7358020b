// Covers: app/WaveProgrammerApplication.cpp, ui/MainComponent.cpp, update/FirmwareChecks.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/ModelTable.cpp, link/PortSharing.cpp, sim/DemoFolder.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// The model box and the firmware name check share one model list: the model picked
// in the box is the model whose images the name check lets through, and no other.
#include "ScreenFixture.h"
#include "update/FirmwareChecks.h"

namespace corvane::test
{
TEST_F (ScreenFixture, EachModelIsTheSameInTheBoxAndTheNameCheck)
{
    openWindow();
    settle();
    auto& box = screen->getModelBox();
    ASSERT_EQ (box.getNumItems(), modelNames().size());
    // An image named as a model's firmware is: "Kp800_V1.00.bin", "Zenit 70_V1.00.bin".
    auto imageFor = [&box] (int item) { return box.getItemText (item) + "_V1.00.bin"; };

    for (int item = 0; item < box.getNumItems(); ++item)
    {
        SCOPED_TRACE (box.getItemText (item).toStdString());
        EXPECT_EQ (box.getItemText (item), modelNames()[item]);
        box.setSelectedItemIndex (item, juce::sendNotificationSync);
        const int selected = screen->workflow().selectedModel();
        EXPECT_EQ (selected, item);
        for (int other = 0; other < box.getNumItems(); ++other)
            EXPECT_EQ (checkFirmwareName (imageFor (other), selected, 0x100000).verdict == NameVerdict::accepted, other == item)
                << imageFor (other);
    }
}

} // namespace corvane::test
