#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// Reaches into a page shown in a real web view from a test's worker thread: evaluates scripts and calls the
// native functions through the framework's bridge ("__juce__invoke" / "__juce__complete"), as the page does.
namespace editor_test
{
class PageProbe
{
public:
    explicit PageProbe (juce::WebBrowserComponent& webView) : view (webView) {}

    /** Evaluates the script on the page; nothing when it fails or takes longer than the time limit. */
    std::optional<juce::var> evaluate (const juce::String& script, int timeoutMs = 5000);

    /** Waits until the page's own script has run and the bridge is there, then installs the probe's
        recorder of completions and events. */
    bool install (int timeoutMs = 20000);

    /** Calls a native function with arguments given as a JSON list; returns its id. */
    int startCall (const juce::String& name, const juce::String& argumentsJson);

    /** The answer of the call with this id, once it comes; nothing when it does not come in time. */
    std::optional<juce::var> answerOf (int callId, int timeoutMs = 5000);

    /** startCall and answerOf in one. */
    std::optional<juce::var> call (const juce::String& name, const juce::String& argumentsJson = "[]",
                                   int timeoutMs = 5000);

    /** The JSON text of the last answer, as the page's script wrote it. */
    juce::String lastAnswerText() const { return answerText; }

    /** The payloads of the named event received since the probe was installed or last cleared. */
    juce::Array<juce::var> events (const juce::String& eventId);
    void clearEvents();

private:
    juce::WebBrowserComponent& view;
    juce::String answerText;
};
} // namespace editor_test
