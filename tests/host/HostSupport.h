#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "MessageThread.h"

namespace host_support
{
/** The bundle named by the environment variable BOOMWRIGHT_VST3. */
juce::File bundlePath();

/** Loads the bundle through JUCE's VST3 hosting on the message thread; nullptr when it cannot.
    The instance lives until destroyLoadedPlugins(). */
juce::AudioPluginInstance* loadPlugin (juce::PluginDescription* descriptionOut = nullptr);

/** Destroys every loaded instance. Call it once the message loop has stopped: JUCE's Linux VST3 hosting
    can run a stale file-descriptor callback of the plug-in's run-loop handler when an instance goes away
    inside the loop. */
void destroyLoadedPlugins();

using testing_support::eventually;
} // namespace host_support
