// The standalone application: JUCE's standalone wrapper with the product's settings file location.

#if JucePlugin_Build_Standalone

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
/** Settings file "Boomwright.settings" in a folder "Boomwright" of the user's application-data folder. */
juce::PropertiesFile::Options settingsFileOptions()
{
    // On Linux and BSD the folder is given as a path under ~/.config; elsewhere only a folder
    // name, which JUCE places in the platform's application-data location.
    juce::PropertiesFile::Options options;
    options.applicationName = "Boomwright";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support/Boomwright";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config/Boomwright";
   #else
    options.folderName = "Boomwright";
   #endif
    return options;
}

class BoomwrightStandaloneApp final : public juce::JUCEApplication
{
public:
    // Set in the constructor so that getUserSettings in initialise already points at the right
    // file.
    BoomwrightStandaloneApp() { appProperties.setStorageParameters (settingsFileOptions()); }

    const juce::String getApplicationName() override { return "Boomwright"; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // false leaves the settings owned by appProperties, which saves them in shutdown; the
        // holder only uses them.
        auto holder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);

        // Without a display no window is made, but the holder is kept so the processor runs and
        // its state is still saved.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            headlessHolder = std::move (holder);
            return;
        }

        const auto background = juce::LookAndFeel::getDefaultLookAndFeel()
                                    .findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, std::move (holder));
        mainWindow->setVisible (true);
    }

    // Order matters: the plug-in state goes into the settings first, then holder and window are
    // destroyed, and the settings file is written last.
    void shutdown() override
    {
        // Every way of quitting keeps the state, also a quit that skips systemRequestedQuit (SIGINT).
        if (auto* holder = pluginHolder())
            holder->savePluginState();

        headlessHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    // quit ends in shutdown, where the state is saved.
    void systemRequestedQuit() override { quit(); }

private:
    // Only one of the two owns the holder: the window when a display exists, otherwise
    // headlessHolder; with neither this is null.
    juce::StandalonePluginHolder* pluginHolder() const
    {
        return mainWindow != nullptr ? mainWindow->pluginHolder.get() : headlessHolder.get();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
// JUCE's entry point creates the application through this function.
juce::JUCEApplicationBase* juce_CreateApplication() { return new BoomwrightStandaloneApp(); }

#endif
