#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

/** Runs the tests on a worker thread while the process's main thread dispatches JUCE messages,
    so that code under test can rely on a live message loop (async updates, timers). */
namespace testing_support
{
/** Initialises JUCE, runs the given test body on a worker thread and returns its exit code.
    afterLoop runs on the message thread once its loop has stopped, before JUCE shuts down. */
int runWithMessageThread (std::function<int()> tests, std::function<void()> afterLoop = {});

/** Runs the function on the message thread and waits until it has finished. */
void callOnMessageThread (std::function<void()> function);

/** Waits until every message posted before this call has been delivered. */
inline void flushMessageQueue() { callOnMessageThread ([] {}); }

/** Holds the message thread in a callback of its own from block() until unblock() (or destruction), so that
    nothing it runs (timers, async updates) overlaps what the calling thread does meanwhile; messages posted
    meanwhile queue up. Blocks at construction. Does nothing when called on the message thread itself. */
class BlockedMessageThread
{
public:
    BlockedMessageThread() { block(); }
    ~BlockedMessageThread() { unblock(); }

    void block();
    void unblock();

private:
    juce::WaitableEvent started, release;
    bool blocked = false;
};

/** Polls the condition for up to five seconds, for what the message thread does in its own time (timers). */
template <typename Condition>
bool eventually (Condition condition)
{
    for (int i = 0; i < 500; ++i)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return condition();
}
} // namespace testing_support
