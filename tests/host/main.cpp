// Loads the built Boomwright.vst3 bundle through JUCE's VST3 hosting, as a host would.
#include "HostSupport.h"
#include "MessageThread.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    return testing_support::runWithMessageThread ([] { return RUN_ALL_TESTS(); },
                                                  [] { host_support::destroyLoadedPlugins(); });
}
