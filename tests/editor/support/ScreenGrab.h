#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <utility>

// What the X display shows: screen pixels (the web view's own window included, which a component snapshot
// cannot see) and the place of a top-level window found by its title.
namespace editor_test
{
/** The screen's pixels in the given area (screen coordinates); a black image when the area is not wholly
    on the screen. */
juce::Image grabScreen (juce::Rectangle<int> area);

/** Takes screenshots of the area until the test holds or the time runs out; gives the last one. */
juce::Image grabUntil (std::function<juce::Rectangle<int>()> area, std::function<bool (const juce::Image&)> test,
                       int timeoutMs = 20000);

/** The screen area of the first window whose title is the given text, searched below the root window. */
std::optional<juce::Rectangle<int>> findWindowByTitle (const juce::String& title);

/** The share of pixels (0 to 1) that are exactly equal in two images of the same size. */
double shareOfEqualPixels (const juce::Image& a, const juce::Image& b);

/** The best share of equal pixels of the reference placed at any vertical offset 0..maxOffset inside the
    image, horizontally at 0. */
double bestMatchWithin (const juce::Image& image, const juce::Image& reference, int maxOffset);

/** The share of pixels of the image that are exactly this colour. */
double shareOfColour (const juce::Image& image, juce::Colour colour);

/** The middle of the longest horizontal run of pixels of exactly this colour in the image, in image
    coordinates, with the run's length; nothing when the colour is not there. */
std::optional<std::pair<juce::Point<int>, int>> longestRunOf (const juce::Image& image, juce::Colour colour);

/** A real left click at the screen place, sent through the X server's XTEST extension. */
bool clickOnScreen (juce::Point<int> place);

/** Turns the real mouse wheel at the screen place by the given notches, down when positive (XTEST). */
bool turnWheelAt (juce::Point<int> place, int notches);

/** Moves the real pointer to the screen place (XTEST), e.g. out of the way of a screenshot. */
bool movePointerTo (juce::Point<int> place);

/** Writes the image as PNG into the screenshot folder when one is set. */
void saveScreenshot (const juce::Image& image, const juce::String& name);
} // namespace editor_test
