#include "X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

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

    if (XFetchName (display, window, &name) != 0 && name != nullptr)
    {
        const bool matches = std::strcmp (name, title) == 0;
        XFree (name);

        if (matches)
        {
            XWindowAttributes attributes;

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
        result = XGetWindowAttributes (display, found, &attributes) != 0
              && XTranslateCoordinates (display, found, DefaultRootWindow (display), 0, 0, &x, &y, &child) != 0;
        width = attributes.width;
        height = attributes.height;
    }

    XCloseDisplay (display);
    return result;
}
} // namespace editor_test::x11
