/*
 * Talks to the X server through plain Xlib: each function opens its own connection to the default
 * display and closes it before returning, so calls share no state. Pixel reads copy part of the
 * root window with XGetImage, window lookup walks the window tree depth first comparing titles,
 * and input goes through XTEST fake events, each followed by a sync and a short sleep so the
 * receiving program has time to react.
 */
#include "X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace editor_test::x11
{
std::vector<std::uint32_t> grabRootPixels (int x, int y, int width, int height)
{
    std::vector<std::uint32_t> pixels;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return pixels;

    // Only an area inside the screen can be read (anything else is an X error that ends the program).
    const auto screenWidth = DisplayWidth (display, DefaultScreen (display));
    const auto screenHeight = DisplayHeight (display, DefaultScreen (display));

    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > screenWidth || y + height > screenHeight)
    {
        XCloseDisplay (display);
        return pixels;
    }

    if (auto* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height,
                                 AllPlanes, ZPixmap))
    {
        pixels.reserve ((size_t) (width * height));

        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back ((std::uint32_t) (XGetPixel (image, column, row) & 0xffffff));

        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return pixels;
}

namespace
{
bool search (Display* display, Window window, const char* title, Window& found)
{
    char* name = nullptr;

    // XFetchName returns nonzero on success, and the name can still be null when the window has no
    // title.
    if (XFetchName (display, window, &name) != 0 && name != nullptr)
    {
        const bool matches = std::strcmp (name, title) == 0;
        XFree (name);

        if (matches)
        {
            XWindowAttributes attributes;

            // A window with the title that is not viewable does not count, and the search goes on
            // into its children.
            if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
            {
                found = window;
                return true;
            }
        }
    }

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;

    bool result = false;

    // Children are searched in the order XQueryTree gives them, and the first match anywhere below
    // ends the search.
    for (unsigned i = 0; i < count && ! result; ++i)
        result = search (display, children[i], title, found);

    if (children != nullptr)
        XFree (children);

    return result;
}
} // namespace

bool findWindow (const char* title, int& x, int& y, int& width, int& height)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    Window found = 0;
    bool result = search (display, DefaultRootWindow (display), title, found);

    if (result)
    {
        XWindowAttributes attributes;
        Window child = 0;
        // Window attributes give a place relative to the parent, so the window's origin (0, 0) is
        // translated into root coordinates.
        result = XGetWindowAttributes (display, found, &attributes) != 0
              && XTranslateCoordinates (display, found, DefaultRootWindow (display), 0, 0, &x, &y, &child) != 0;
        width = attributes.width;
        height = attributes.height;
    }

    XCloseDisplay (display);
    return result;
}
namespace
{
/** Runs the function on a display of its own with the XTEST extension; false when there is none. */
template <typename Function>
bool withTestDisplay (Function function)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The function runs only when the server has XTEST; the result tells the caller whether it
    // ran.
    const bool available = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != 0;

    if (available)
        function (display);

    XCloseDisplay (display);
    return available;
}

void settle (Display* display)
{
    // XSync flushes the fake events and waits until the server has handled them; the sleep then
    // gives the target window time to react.
    XSync (display, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
}
} // namespace

bool movePointer (int x, int y)
{
    return withTestDisplay ([&] (Display* display) {
        // Screen -1 means the screen the pointer is on.
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        settle (display);
    });
}

bool click (int x, int y)
{
    return withTestDisplay ([&] (Display* display) {
        // A small move first, so that the window under the pointer sees it enter and hover before the press.
        XTestFakeMotionEvent (display, -1, x - 1, y, CurrentTime);
        settle (display);
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        settle (display);
        // Button 1 is the left button; the press and release are settled separately so the target
        // sees two events.
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        settle (display);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        settle (display);
    });
}

bool turnWheel (int x, int y, int notches)
{
    return withTestDisplay ([&] (Display* display) {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        settle (display);
        // X reports the wheel as buttons 4 (up) and 5 (down); 3 notches send three press-release
        // pairs of button 5, and -2 sends two of button 4.
        const unsigned button = notches > 0 ? 5 : 4;

        for (int i = 0; i < std::abs (notches); ++i)
        {
            XTestFakeButtonEvent (display, button, True, CurrentTime);
            XTestFakeButtonEvent (display, button, False, CurrentTime);
            settle (display);
        }
    });
}
} // namespace editor_test::x11
