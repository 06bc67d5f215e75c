#pragma once

#include <cstdint>
#include <vector>

// Plain Xlib access, kept apart from JUCE's headers (Xlib's macros clash with JUCE's names).
namespace editor_test::x11
{
/** The root window's pixels as 0xRRGGBB, row by row; empty when the display cannot be read. */
std::vector<std::uint32_t> grabRootPixels (int x, int y, int width, int height);

/** Finds a window by its title below the root window and gives its place on the screen. */
bool findWindow (const char* title, int& x, int& y, int& width, int& height);
} // namespace editor_test::x11
