#pragma once

#include "Editorbw.h"
#include "PageProbe.h"

#include <memory>

// One open editor of an in-process processor, in a window of its own on the test display.
namespace editor_test
{
class EditorSession
{
public:
    /** Opens the processor's editor as the framework's wrappers do and shows it at the given place. */
    explicit EditorSession (juce::AudioProcessor& processor, juce::Point<int> topLeft = { 20, 20 });

    /** Closes the editor if it is still open. */
    ~EditorSession();

    /** Waits until the page has reported its load and its script can be reached. */
    bool waitForPage (int timeoutMs = 20000);

    /** Deletes the editor on the message thread, as the wrapper does when the window closes. */
    void close();

    BoomwrightEditor& editor() { return *editorPtr; }
    cm::SafeWeb& webView() { return *safeWeb; }
    PageProbe& page() { return *probe; }

    /** The editor's area on the screen. */
    juce::Rectangle<int> screenArea();

private:
    juce::AudioProcessor& processor;
    std::unique_ptr<BoomwrightEditor> editorPtr;
    cm::SafeWeb* safeWeb = nullptr;
    std::unique_ptr<PageProbe> probe;
};

/** The safe web view inside an editor. */
cm::SafeWeb* findSafeWeb (juce::Component& editor);
} // namespace editor_test
