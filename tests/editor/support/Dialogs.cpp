/*
 * Drives the framework's own file chooser dialogs and alert windows by finding them among the
 * desktop's top-level components and clicking their text buttons. Each public call does its
 * component work on the message thread, either once through onMessageThreadResult or repeatedly
 * through eventually, which polls every 10 ms until a condition holds or the time runs out. The
 * choose and cancel calls first wait until exactly one file dialog is on screen, then act on the
 * first one found in desktop order.
 */
#include "Dialogs.h"

#include "EditorTestApp.h"

namespace editor_test
{
namespace
{
// Searches depth first and tests a child before its own children, so among buttons with the same
// text the earliest in child order wins; a null predicate accepts the first child of the type.
template <typename Type>
Type* findChild (juce::Component& parent, std::function<bool (Type&)> matches = nullptr)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child))
            if (matches == nullptr || matches (*typed))
                return typed;

        if (auto* found = findChild<Type> (*child, matches))
            return found;
    }

    return nullptr;
}

// Looks only at top-level desktop components, not inside them, and returns the first match in
// desktop order.
template <typename Type>
Type* findOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* typed = dynamic_cast<Type*> (desktop.getComponent (i)))
            return typed;

    return nullptr;
}

// The text must match exactly, including case; returns false if no button matches, so callers can
// keep polling.
bool pressButton (juce::Component& window, const juce::String& text)
{
    if (auto* button = findChild<juce::TextButton> (window, [&] (juce::TextButton& b) { return b.getButtonText() == text; }))
    {
        button->triggerClick();
        return true;
    }

    return false;
}
} // namespace

int countFileDialogs()
{
    return onMessageThreadResult ([] {
        auto& desktop = juce::Desktop::getInstance();
        int count = 0;

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            count += dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)) != nullptr ? 1 : 0;

        return count;
    });
}

juce::String fileDialogTitle()
{
    return onMessageThreadResult ([] {
        auto* dialog = findOnDesktop<juce::FileChooserDialogBox>();
        return dialog != nullptr ? dialog->getName() : juce::String();
    });
}

// Holds only when the count is exactly equal: with two dialogs open, waiting for 1 keeps polling,
// and waiting for 0 confirms that every dialog has closed.
bool waitForFileDialogs (int count)
{
    return eventually ([count] {
        auto& desktop = juce::Desktop::getInstance();
        int found = 0;

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            found += dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)) != nullptr ? 1 : 0;

        return found == count;
    });
}

// Moves the browser to the file's folder and puts the bare name in its name box, then presses the
// button labelled with the browser's action verb, so one call serves both open and save dialogs;
// for /tmp/a.wav the root becomes /tmp and the name a.wav.
bool chooseInFileDialog (const juce::File& file)
{
    return waitForFileDialogs (1) && onMessageThreadResult ([&] {
        auto* dialog = findOnDesktop<juce::FileChooserDialogBox>();
        auto* browser = dialog != nullptr ? findChild<juce::FileBrowserComponent> (*dialog) : nullptr;

        if (browser == nullptr)
            return false;

        browser->setRoot (file.getParentDirectory());
        browser->setFileName (file.getFileName());
        return pressButton (*dialog, browser->getActionVerb());
    });
}

bool cancelFileDialog()
{
    return waitForFileDialogs (1) && onMessageThreadResult ([] {
        auto* dialog = findOnDesktop<juce::FileChooserDialogBox>();
        return dialog != nullptr && pressButton (*dialog, "Cancel");
    });
}

// The alert may be a top-level window or nested inside one. The first desktop component holding an
// alert ends this scan; if that alert lacks the button, the poll fails and is retried until the
// timeout.
bool pressAlertButton (const juce::String& buttonText)
{
    return eventually ([&] {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* window = desktop.getComponent (i);
            auto* alert = dynamic_cast<juce::AlertWindow*> (window);

            if (alert == nullptr)
                alert = findChild<juce::AlertWindow> (*window);

            if (alert != nullptr)
                return pressButton (*alert, buttonText);
        }

        return false;
    });
}
} // namespace editor_test
