#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Drives the framework's own file dialogs (the platform has no native one here) as a user would: types a
// path into the file name box and presses a button.
namespace editor_test
{
/** The number of file dialogs on the screen. */
int countFileDialogs();

/** The title of the file dialog on the screen, or empty. */
juce::String fileDialogTitle();

/** Types the path into the open dialog's file name box and presses its Open or Save button. */
bool chooseInFileDialog (const juce::File& file);

/** Presses the open dialog's Cancel button. */
bool cancelFileDialog();

/** Presses the named button of the alert window on the screen (the overwrite question). */
bool pressAlertButton (const juce::String& buttonText);

/** Waits until the number of file dialogs is the given one. */
bool waitForFileDialogs (int count);
} // namespace editor_test
