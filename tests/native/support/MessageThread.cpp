/*
 * Makes the calling thread the JUCE message thread and runs the tests on a worker.
 * callOnMessageThread posts work and waits for it, while BlockedMessageThread parks the message
 * thread inside a posted callback until released.
 */
#include "MessageThread.h"

namespace testing_support
{
int runWithMessageThread (std::function<int()> tests, std::function<void()> afterLoop)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    int result = 1;

    std::thread worker ([&] {
        result = tests();
        // Stopping the loop lets runDispatchLoop return. The join then makes result safe to read.
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    worker.join();

    if (afterLoop)
        afterLoop();

    return result;
}

void callOnMessageThread (std::function<void()> function)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // Posting and waiting from the message thread itself would deadlock, so the function runs
        // directly.
        function();
        return;
    }

    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&] {
        function();
        done.signal();
    });
    done.wait();
}

void BlockedMessageThread::block()
{
    // On the message thread, waiting for started would deadlock, and a second block would post a
    // second holder.
    if (blocked || juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;

    juce::MessageManager::callAsync ([this] {
        started.signal();
        release.wait();
    });
    // Waiting here guarantees that the message thread is already held when block() returns.
    started.wait();
    blocked = true;
}

void BlockedMessageThread::unblock()
{
    if (! blocked)
        return;

    release.signal();
    flushMessageQueue(); // the held callback has returned and no longer touches the events
    blocked = false;
}
} // namespace testing_support
