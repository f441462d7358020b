#pragma once
// --make-demo: a complete working folder for one virtual-module preset.
#include <juce_core/juce_core.h>

namespace corvane
{
struct DemoFolder
{
    juce::String model; // the model the image is named for
    juce::File image;
};

// The model whose image fits the preset's route, and the preset's default image size.
juce::String demoModelFor (const juce::String& preset);
int64_t demoImageSizeFor (const juce::String& preset);

// Writes Drivers/ (a driver that does not fit the module, listed first, and the one
// that fits), QzDoc/ (Logo.PNG and the support programs) and a firmware image with
// version "V2.00" and both BD markers. `imageSize` < 0 takes the preset's default.
// Returns false and says why in `error`.
bool makeDemoFolder (const juce::File& dir, const juce::String& preset, int64_t imageSize,
                     DemoFolder& made, juce::String& error);

} // namespace corvane
