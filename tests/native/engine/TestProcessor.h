#pragma once

#include "MessageThread.h"
#include "Processorbw.h"

namespace engine_test
{
namespace detail
{
struct HeldMessageThread
{
    testing_support::BlockedMessageThread messageThread;
};
} // namespace detail

/** The processor, built and destroyed while the message thread is held, as if a host did both on the message
    thread: the parameter tree's timer (started before the tree has its state) and the processor's preset poll
    never run on a half-built or half-destroyed processor. The tests themselves run on a worker thread. */
class TestProcessor : private detail::HeldMessageThread, public BoomwrightProcessor
{
public:
    TestProcessor() { messageThread.unblock(); }
    ~TestProcessor() override { messageThread.block(); }
};
} // namespace engine_test
