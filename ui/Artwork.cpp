/*
 * Turns the PNG data compiled into the program into JUCE images and puts them on image buttons.
 * The picture functions pass their own data and size to one shared loader, so they all go through
 * the same cache. Setting a button's faces is separate: the caller fetches the pictures first and
 * hands them over.
 */
#include "ui/Artwork.h"

#include <BinaryData.h>

namespace corvane::artwork
{
namespace
{
// Decoded once and kept by JUCE's in-memory image cache.
juce::Image load (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }
} // namespace

juce::Image logo() { return load (CorvaneArt::logo_png, CorvaneArt::logo_pngSize); }
juce::Image updateNormal() { return load (CorvaneArt::update_normal_png, CorvaneArt::update_normal_pngSize); }
juce::Image updatePressed() { return load (CorvaneArt::update_pressed_png, CorvaneArt::update_pressed_pngSize); }
juce::Image browseNormal() { return load (CorvaneArt::browse_normal_png, CorvaneArt::browse_normal_pngSize); }
juce::Image browsePressed() { return load (CorvaneArt::browse_pressed_png, CorvaneArt::browse_pressed_pngSize); }
juce::Image dialogBackground() { return load (CorvaneArt::dialog_background_png, CorvaneArt::dialog_background_pngSize); }
juce::Image okNormal() { return load (CorvaneArt::ok_normal_png, CorvaneArt::ok_normal_pngSize); }
juce::Image okPressed() { return load (CorvaneArt::ok_pressed_png, CorvaneArt::ok_pressed_pngSize); }
juce::Image icon() { return load (CorvaneArt::icon_png, CorvaneArt::icon_pngSize); }

void setFaces (juce::ImageButton& button, const juce::Image& normal, const juce::Image& pressed)
{
    const auto none = juce::Colours::transparentBlack;
    // The transparent overlay colour leaves the pictures untinted. The final 0.0f is the alpha
    // threshold for hits, and at zero the see-through parts of a picture also take clicks.
    button.setImages (false, true, true,
                      normal, 1.0f, none,  // normal
                      {}, 1.0f, none,      // mouse over: none, the normal face stays
                      pressed, 1.0f, none, // pressed
                      0.0f);
}

} // namespace corvane::artwork
