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

/** Moves the pointer to the screen place through the XTEST extension, as a real mouse would. */
bool movePointer (int x, int y);

/** Moves the pointer to the screen place and presses and releases the left button there (XTEST). */
bool click (int x, int y);

/** Turns the mouse wheel at the screen place by the given number of notches, down when positive (XTEST). */
bool turnWheel (int x, int y, int notches);
} // namespace editor_test::x11
