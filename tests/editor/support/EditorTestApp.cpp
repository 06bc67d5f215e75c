/*
 * Runs the program's body on a worker thread while the main thread runs JUCE's message loop, and
 * gives that worker ways to run code on the message thread and wait for it. initialise starts the
 * worker. When runProgram returns, its result is posted back as the exit code and quit is
 * requested. shutdown then joins the worker and runs the functions registered through atShutdown
 * in the order they were added.
 */
#include "EditorTestApp.h"

#include "MessageThread.h"

namespace editor_test
{
void onMessageThread (std::function<void()> function)
{
    testing_support::callOnMessageThread (std::move (function));
}

// The condition is always checked at least once, even with a zero timeout; a 10000 ms timeout
// taken at counter 5000 gives up at the first check after 15000.
bool eventually (std::function<bool()> condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        if (onMessageThreadResult (condition))
            return true;

        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        // The sleep happens on the calling thread, so the message loop keeps running between
        // checks.
        pause (10);
    }
}

namespace
{
std::vector<std::function<void()>>& shutdownFunctions()
{
    // A function-local static, so the list exists on first use; it is filled and read on the
    // message thread.
    static std::vector<std::function<void()>> functions;
    return functions;
}
} // namespace

void atShutdown (std::function<void()> function)
{
    // Capturing by reference works because onMessageThread waits until the push is done.
    onMessageThread ([&] { shutdownFunctions().push_back (std::move (function)); });
}

juce::File screenshotFolder()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("BOOMWRIGHT_SCREENSHOTS", {});
    return path.isNotEmpty() ? juce::File (path) : juce::File();
}

namespace
{
/** Runs the program's body on a worker thread and quits with its result once it is done. */
class TestApplication final : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "BoomwrightEditorProgram"; }
    const juce::String getApplicationVersion() override { return "0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    void initialise (const juce::String&) override
    {
        worker = std::thread ([this, arguments = getCommandLineParameterArray()] {
            const auto result = runProgram (arguments);
            // setApplicationReturnValue and quit are posted to the message thread rather than
            // called from the worker.
            juce::MessageManager::callAsync ([this, result] {
                setApplicationReturnValue (result);
                quit();
            });
        });
    }

    void shutdown() override
    {
        // Joining first ensures the program body has finished before the registered functions
        // destroy what it used.
        if (worker.joinable())
            worker.join();

        for (auto& function : shutdownFunctions())
            function();

        shutdownFunctions().clear();
    }

private:
    std::thread worker;
};
} // namespace
} // namespace editor_test

START_JUCE_APPLICATION (editor_test::TestApplication)

// With the plug-in's settings the macro leaves main() out (the standalone wrapper brings its own there).
#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
JUCE_MAIN_FUNCTION_DEFINITION
#endif
