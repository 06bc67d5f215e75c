#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// How the framework's web view is kept safe in the program that shows it: its deletion one message after its
// editor, and, on Linux, its helper process's broken pipes and the name under which that helper keeps the
// page's storage.
namespace cm
{
/** Takes a web view its editor has let go of and deletes it a moment later, on the message thread. JUCE's
    X11 embedding posts messages that point at the embedded window; deleting the web view in the same message
    as its editor leaves those messages pointing at freed memory. Views still held when the framework shuts
    down are deleted before its windowing system. */
void retireWebView (std::unique_ptr<juce::Component> webView);

/** On Linux, ignores SIGPIPE unless the program handles it itself. The framework's web view talks to its
    helper process through pipes; when the helper cannot start (no usable display, no WebKit), the next write
    raises SIGPIPE, whose default action ends the whole program, a host with all its plug-ins included. With
    the signal ignored the write fails, and the window shows its help text instead. */
void keepBrokenHelperPipesHarmless();
} // namespace cm
