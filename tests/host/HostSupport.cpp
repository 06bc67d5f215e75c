/*
 * Loads the bundle named by the BOOMWRIGHT_VST3 environment variable on the message thread. Each
 * instance it makes is kept in a file-level list, so callers get raw pointers that stay valid
 * until destroyLoadedPlugins clears the list.
 */
#include "HostSupport.h"

#include "MessageThread.h"

namespace host_support
{
namespace
{
std::vector<std::unique_ptr<juce::AudioPluginInstance>> loadedPlugins;
}

juce::File bundlePath()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("BOOMWRIGHT_VST3", {}));
}

juce::AudioPluginInstance* loadPlugin (juce::PluginDescription* descriptionOut)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;

    testing_support::callOnMessageThread ([&] {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundlePath().getFullPathName());

        // An unset variable or an unreadable bundle finds no types, so the call returns nullptr
        // and leaves descriptionOut untouched.
        if (found.isEmpty())
            return;

        if (descriptionOut != nullptr)
            *descriptionOut = *found[0];

        juce::String error;
        instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    });

    if (instance == nullptr)
        return nullptr;

    loadedPlugins.push_back (std::move (instance));
    return loadedPlugins.back().get();
}

void destroyLoadedPlugins()
{
    loadedPlugins.clear();
}
} // namespace host_support
