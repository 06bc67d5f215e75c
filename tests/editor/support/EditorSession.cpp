/*
 * Opens a processor's editor on the message thread, shows it on the desktop, and wraps the SafeWeb
 * child it finds in a PageProbe. The session owns the editor, and close both informs the processor
 * and deletes it there. The destructor calls close, and a second close does nothing.
 */
#include "EditorSession.h"

#include "EditorTestApp.h"

namespace editor_test
{
// Looks at direct children only.
cm::SafeWeb* findSafeWeb (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* web = dynamic_cast<cm::SafeWeb*> (child))
            return web;

    return nullptr;
}

EditorSession::EditorSession (juce::AudioProcessor& processorToUse, juce::Point<int> topLeft)
    : processor (processorToUse)
{
    onMessageThread ([&] {
        // A null cast leaves the session without a web view, and waitForPage then returns false.
        editorPtr.reset (dynamic_cast<BoomwrightEditor*> (processor.createEditorIfNeeded()));

        if (editorPtr == nullptr)
            return;

        editorPtr->setTopLeftPosition (topLeft);
        editorPtr->addToDesktop (0);
        editorPtr->setVisible (true);
        safeWeb = findSafeWeb (*editorPtr);
    });

    if (safeWeb != nullptr)
        probe = std::make_unique<PageProbe> (*safeWeb);
}

EditorSession::~EditorSession()
{
    close();
}

bool EditorSession::waitForPage (int timeoutMs)
{
    if (safeWeb == nullptr)
        return false;

    return eventually ([this] { return safeWeb->pageLoaded; }, timeoutMs) && probe->install (timeoutMs);
}

void EditorSession::close()
{
    if (editorPtr == nullptr)
        return;

    // The probe is released first because it refers to the SafeWeb that dies with the editor.
    probe = nullptr;
    onMessageThread ([this] {
        safeWeb = nullptr;
        // The processor is told before the deletion so that it drops its own pointer to the
        // editor.
        processor.editorBeingDeleted (editorPtr.get());
        editorPtr = nullptr;
    });
}

juce::Rectangle<int> EditorSession::screenArea()
{
    return onMessageThreadResult ([this] { return editorPtr->getScreenBounds(); });
}
} // namespace editor_test
