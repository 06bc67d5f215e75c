#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

class BoomwrightProcessor;

namespace cm
{
/** The framework's web view, painting a dark placeholder under the page until it has loaded, and a help
    text once the owner's watchdog gives up on it. */
class SafeWeb : public juce::WebBrowserComponent
{
public:
    SafeWeb (const juce::WebBrowserComponent::Options& options, const juce::String& displayName);
    ~SafeWeb() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void pageFinishedLoading (const juce::String& url) override;

    const juce::String appName;
    bool pageLoaded = false;
    bool windowFailed = false;
    int ticksWaiting = 0;

private:
    void placeNativeView();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SafeWeb)
};
} // namespace cm

/** The product's window: the page in a safe web view, the twelve native functions the page calls, and a
    33 ms timer that watches the page load and then sends the page parameter and position changes. */
class BoomwrightEditor : public juce::AudioProcessorEditor,
                         private juce::Timer
{
public:
    explicit BoomwrightEditor (BoomwrightProcessor& processorToUse);
    ~BoomwrightEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::var makePositionObject() const;
    juce::var makeStateObject() const;

    static constexpr int pageLoadTimeoutTicks = 240;
    static constexpr int timerPeriodMs = 33;
    static constexpr int initialWidth = 980, initialHeight = 820;
    static constexpr int minimumWidth = 640, minimumHeight = 520;
    static constexpr int maximumWidth = 2400, maximumHeight = 1800;

private:
    using Arguments = juce::Array<juce::var>;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

    void timerCallback() override;
    void sendChangedParams();
    void sendChangedPosition();

    juce::WebBrowserComponent::Options createWebOptions();

    // Native functions (NativeFunctionsbw.cpp).
    void bwSetPattern (const Arguments& args, Completion complete);
    void bwSetState (const Arguments& args, Completion complete);
    void bwGetState (const Arguments& args, Completion complete);
    void bwPickMidi (const Arguments& args, Completion complete);
    void bwTransport (const Arguments& args, Completion complete);
    void bwSetParam (const Arguments& args, Completion complete);
    void bwGetParams (const Arguments& args, Completion complete);
    void bwStartDrag (const Arguments& args, Completion complete);
    void bwSaveFile (const Arguments& args, Completion complete);
    void bwGetPos (const Arguments& args, Completion complete);
    static void bwOpenUrl (const Arguments& args, Completion complete);
    static void bwHostName (const Arguments& args, Completion complete);

    // File flows (FileFlowsbw.cpp).
    void pickDrumMidi (Completion complete);
    static std::unique_ptr<juce::FileChooser> createDrumMidiChooser (const juce::File& startLocation);
    static void readPickedDrumMidi (const Completion& complete, const juce::FileChooser& chooser);
    void saveMidiFile (const juce::String& name, const juce::String& data, Completion complete);
    static void writeSavedFile (const juce::MemoryBlock& bytes, const Completion& complete,
                                const juce::FileChooser& chooser);
    void dragMidiFileOut (const juce::String& name, const juce::String& data);

    BoomwrightProcessor& processorRef;
    std::unique_ptr<cm::SafeWeb> webView;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::File dragFolder;
    double lastTick = -1.0;
    bool lastPlaying = false;
    bool lastHostPlaying = false;
    double lastBpm = 0.0;
    juce::String lastParamsJson;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoomwrightEditor)
};
