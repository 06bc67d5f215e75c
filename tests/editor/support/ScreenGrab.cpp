/*
 * Reads and drives the X display for tests through the x11 helpers: grabScreen turns root-window
 * pixels into an opaque JUCE image, and grabUntil repeats that every 100 ms until a check passes.
 * The comparison helpers count only exactly equal colours, so they find pixel-identical renderings
 * and nothing close to them. Clicks, wheel turns and pointer moves are passed straight to XTEST,
 * and saveScreenshot writes PNG files into the folder screenshotFolder names.
 */
#include "ScreenGrab.h"

#include "EditorTestApp.h"
#include "X11Screen.h"

namespace editor_test
{
juce::Image grabScreen (juce::Rectangle<int> area)
{
    const auto pixels = x11::grabRootPixels (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    // At least 1×1, and cleared to black, so an empty area or a failed read still gives a usable
    // image.
    juce::Image image (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);

    // The helper gives an empty list when the area is off the screen or the display cannot be
    // opened; a 10×5 area must yield exactly 50 pixels to be copied.
    if (pixels.size() != (size_t) (area.getWidth() * area.getHeight()))
        return image;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            data.setPixelColour (x, y, juce::Colour (0xff000000 | pixels[(size_t) (y * area.getWidth() + x)]));

    return image;
}

juce::Image grabUntil (std::function<juce::Rectangle<int>()> area, std::function<bool (const juce::Image&)> test,
                       int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    juce::Image last;

    // A do-while so at least one grab is taken, even with a zero time limit.
    do
    {
        // The area is asked for again each time, so a window that moves between tries is followed.
        last = grabScreen (area());

        if (test (last))
            break;

        pause (100);
    } while (juce::Time::getMillisecondCounter() < deadline);

    return last;
}

std::optional<juce::Rectangle<int>> findWindowByTitle (const juce::String& title)
{
    int x = 0, y = 0, w = 0, h = 0;

    if (! x11::findWindow (title.toRawUTF8(), x, y, w, h))
        return std::nullopt;

    return juce::Rectangle<int> (x, y, w, h);
}

double shareOfEqualPixels (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes count as no match at all instead of being compared in part.
    if (a.getBounds() != b.getBounds())
        return 0.0;

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int equal = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            equal += da.getPixelColour (x, y) == db.getPixelColour (x, y) ? 1 : 0;

    return (double) equal / (double) (a.getWidth() * a.getHeight());
}

double bestMatchWithin (const juce::Image& image, const juce::Image& reference, int maxOffset)
{
    double best = 0.0;

    for (int offset = 0; offset <= maxOffset; ++offset)
    {
        // Larger offsets would reach further past the image, so the first one that does not fit
        // ends the search.
        if (offset + reference.getHeight() > image.getHeight() || reference.getWidth() > image.getWidth())
            break;

        // The reference's bounds moved down by the offset: a 100×20 reference in a 100×30 image is
        // tried at rows 0..10 only, whatever maxOffset says above 10.
        const auto part = image.getClippedImage (reference.getBounds().translated (0, offset));
        best = juce::jmax (best, shareOfEqualPixels (part.createCopy(), reference));
    }

    return best;
}

double shareOfColour (const juce::Image& image, juce::Colour colour)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += data.getPixelColour (x, y) == colour ? 1 : 0;

    return (double) count / (double) (image.getWidth() * image.getHeight());
}

std::optional<std::pair<juce::Point<int>, int>> longestRunOf (const juce::Image& image, juce::Colour colour)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    std::optional<std::pair<juce::Point<int>, int>> best;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        int run = 0;

        // x runs one past the last column so a run that reaches the right edge is still closed and
        // counted.
        for (int x = 0; x <= image.getWidth(); ++x)
        {
            if (x < image.getWidth() && data.getPixelColour (x, y) == colour)
            {
                ++run;
                continue;
            }

            // A strictly longer run is needed to replace the best, so of equal runs the first
            // found (topmost, then leftmost) wins.
            if (run > 0 && (! best || run > best->second))
                best = std::make_pair (juce::Point<int> (x - run + run / 2, y), run);

            run = 0;
        }
    }

    return best;
}

bool clickOnScreen (juce::Point<int> place)
{
    return x11::click (place.x, place.y);
}

bool turnWheelAt (juce::Point<int> place, int notches)
{
    return x11::turnWheel (place.x, place.y, notches);
}

bool movePointerTo (juce::Point<int> place)
{
    return x11::movePointer (place.x, place.y);
}

void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = screenshotFolder();

    // A default File means no screenshot folder is set, and nothing is written.
    if (folder == juce::File())
        return;

    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // Deleted first because a JUCE output stream appends to an existing file, which would leave
    // old bytes after the new PNG.
    file.deleteFile();

    if (auto stream = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (image, *stream);
}
} // namespace editor_test
