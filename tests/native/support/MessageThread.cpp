#include "MessageThread.h"

namespace testing_support
{
int runWithMessageThread (std::function<int()> tests, std::function<void()> afterLoop)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    int result = 1;

    std::thread worker ([&] {
        result = tests();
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
} // namespace testing_support
