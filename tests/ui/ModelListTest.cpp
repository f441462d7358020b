// The model box, the command line's --model and the firmware name check share one
// model list: a model picked by its name, in the box or as an option, is the model
// whose images the name check lets through, and no other.
#include "ScreenFixture.h"
#include "cli/Options.h"
#include "update/FirmwareChecks.h"

namespace corvane::test
{
TEST_F (ScreenFixture, EachModelIsTheSameInTheBoxTheOptionAndTheNameCheck)
{
    openWindow();
    settle();
    auto& box = screen->getModelBox();
    ASSERT_EQ (box.getNumItems(), modelNames().size());
    // An image named as a model's firmware is: "Kp800_V1.00.bin", "Zenit 70_V1.00.bin".
    auto imageFor = [&box] (int item) { return box.getItemText (item) + "_V1.00.bin"; };

    for (int item = 0; item < box.getNumItems(); ++item)
    {
        const auto model = box.getItemText (item);
        SCOPED_TRACE (model.toStdString());
        EXPECT_EQ (model, modelNames()[item]);

        box.setSelectedItemIndex (item, juce::sendNotificationSync);
        const int selected = screen->workflow().selectedModel();
        EXPECT_EQ (selected, item);
        EXPECT_EQ (cli::modelIndexOf (model), selected);
        EXPECT_EQ (cli::modelName (selected), model);

        for (int other = 0; other < box.getNumItems(); ++other)
        {
            const auto check = checkFirmwareName (imageFor (other), selected, 0x100000);
            EXPECT_EQ (check.verdict == NameVerdict::accepted, other == item) << imageFor (other);
        }
    }
}

} // namespace corvane::test
