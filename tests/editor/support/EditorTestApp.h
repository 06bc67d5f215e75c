#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

// Test programs that open web views are real JUCE applications: the main thread runs the message loop,
// GoogleTest runs on a worker thread that hands work to the message thread and waits for it.
namespace editor_test
{
/** The program's body, run on the worker thread with the command-line arguments; its result is the
    program's exit code. Each program defines it. */
int runProgram (const juce::StringArray& arguments);

/** Runs the function on the message thread and waits until it has finished. */
void onMessageThread (std::function<void()> function);

/** Runs the function on the message thread and returns its result. */
template <typename Function>
auto onMessageThreadResult (Function function)
{
    std::optional<decltype (function())> result;
    onMessageThread ([&] { result.emplace (function()); });
    return std::move (*result);
}

/** Polls the condition on the message thread every 10 ms until it holds or the time runs out. */
bool eventually (std::function<bool()> condition, int timeoutMs = 10000);

/** Lets the message loop run for the given time. */
inline void pause (int milliseconds) { std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds)); }

/** Runs the function on the message thread once the message loop has stopped, before the framework shuts
    down (JUCE's VST3 hosting wants plug-in instances destroyed outside the loop). */
void atShutdown (std::function<void()> function);

/** The folder the test writes screenshots to (BOOMWRIGHT_SCREENSHOTS), or none. */
juce::File screenshotFolder();
} // namespace editor_test
