// Covers: cli/Options.cpp, update/FirmwareChecks.cpp, link/ModelTable.cpp
// --model and the firmware name check share one model list: the model an option names
// is the model whose images the name check lets through, and no other.
#include "cli/Options.h"
#include "update/FirmwareChecks.h"

#include <gtest/gtest.h>

namespace corvane::cli
{
TEST (ModelOption, EachModelIsTheSameAsOptionAndInTheNameCheck)
{
    const auto& models = modelNames();
    // An image named as a model's firmware is: "Kp800_V1.00.bin", "Zenit 70_V1.00.bin".
    auto imageFor = [&models] (int model) { return models[model] + "_V1.00.bin"; };

    for (int model = 0; model < models.size(); ++model)
    {
        SCOPED_TRACE (models[model].toStdString());
        const int selected = modelIndexOf (models[model]);
        EXPECT_EQ (selected, model);
        EXPECT_EQ (modelName (selected), models[model]);
        for (int other = 0; other < models.size(); ++other)
            EXPECT_EQ (checkFirmwareName (imageFor (other), selected, 0x100000).verdict == NameVerdict::accepted, other == model)
                << imageFor (other);
    }
}

} // namespace corvane::cli
