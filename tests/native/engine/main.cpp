/*
 * Starts Google Test and runs every test beside a live JUCE message loop.
 */
#include "MessageThread.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    return testing_support::runWithMessageThread ([] { return RUN_ALL_TESTS(); });
}
