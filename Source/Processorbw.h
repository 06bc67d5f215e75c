#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Patternbw.h"
#include "Sequencerbw.h"
#include "Voicebw.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace bw
{
/** One of the seven sound parameters, in the order the whole system uses. */
struct SoundParam
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    const char* label;
};

constexpr int numSoundParams = 7;

inline constexpr std::array<SoundParam, numSoundParams> soundParams {{
    { "tune",  "Tune",  -12.0f,   12.0f,    0.0f, " st" },
    { "glide", "Glide",   0.0f,  300.0f,   80.0f, " ms" },
    { "decay", "Decay",   0.1f,    4.0f,    1.2f, " s"  },
    { "punch", "Punch",   0.0f,  100.0f,   35.0f, " %"  },
    { "drive", "Drive",   0.0f,  100.0f,    0.0f, " %"  },
    { "tone",  "Tone",  200.0f, 8000.0f, 8000.0f, " Hz" },
    { "sub",   "Sub",     0.0f,  100.0f,   15.0f, " %"  },
}};

constexpr int numPresets = 6;

inline constexpr std::array<const char*, numPresets> presetNames {
    "Clean", "Hard", "Distorted", "Long", "Short", "Detroit"
};

/** Sound values of each preset, in soundParams order. */
inline constexpr std::array<std::array<float, numSoundParams>, numPresets> presetTable {{
    { 0.0f,  80.0f, 1.2f,  35.0f,  0.0f, 8000.0f, 15.0f },
    { 0.0f,  60.0f, 0.9f,  80.0f, 35.0f, 6000.0f, 25.0f },
    { 0.0f,  70.0f, 1.5f,  60.0f, 85.0f, 4500.0f, 30.0f },
    { 0.0f, 120.0f, 3.0f,  30.0f, 15.0f, 5000.0f, 20.0f },
    { 0.0f,  40.0f, 0.35f, 55.0f, 20.0f, 7000.0f, 10.0f },
    { 0.0f, 150.0f, 1.8f,  45.0f, 40.0f, 3500.0f, 35.0f },
}};

constexpr int maxUiStateLength = 65536;

/** The message thread looks for a preset change the host queued every fastPresetPollMs while presets move;
    every look that finds none doubles the wait, up to slowPresetPollMs. An idle instance so posts
    next to no messages of its own: JUCE's Linux VST3 hosting can crash when an instance is torn down while one
    of its messages is pending. */
constexpr int fastPresetPollMs = 20;
constexpr int slowPresetPollMs = 500;

/** Host tempo and position, held to these before use: a tempo outside them is clamped, a position outside
    them counts as missing. */
constexpr double minHostBpm = 1.0;
constexpr double maxHostBpm = 1000.0;
constexpr double maxHostQuarters = 1.0e9;

/** Bytes a block's MIDI output can take: every scheduled event plus a note-off for each of the 128 notes, each
    stored as MidiBuffer stores it (sample position, size, three message bytes). */
constexpr int maxMidiBytesPerBlock = (maxEventsPerBlock + 128) * (int) (sizeof (int32_t) + sizeof (uint16_t) + 3);

/** Appends a message at the end of a MIDI buffer, in the buffer's own layout (per event its sample position as
    a 32-bit int, its size as a 16-bit int, then its bytes), as addEvent would write it, but without addEvent's
    search from the buffer's start for the place to insert. Positions must not decrease from one call to the next;
    the buffer's storage grows when it lacks room, as with addEvent. */
void appendMidiMessage (juce::MidiBuffer& buffer, const juce::MidiMessage& message, int samplePosition);

inline const char* const stateTag = "BOOMWRIGHT_1";
} // namespace bw

/** The audio processor: parameters, presets, pattern store, sequencer, voice and state chunk. */
class BoomwrightProcessor : public juce::AudioProcessor,
                            public juce::AudioProcessorValueTreeState::Listener,
                            private juce::Timer
{
public:
    BoomwrightProcessor();
    ~BoomwrightProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Applies the preset the host queued last, if any, and answers whether there was one. Message thread: the
        processor's own poll calls it, and a caller already on the message thread (an editor's timer) may. */
    bool applyPendingPreset();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void applyPreset (int index);
    void setParameterPlain (const juce::String& id, double plainValue);
    bool setParameterById (const juce::String& id, double value);
    juce::var paramsObject() const;

    bool setPattern (const juce::String& message);
    bool setUiState (const juce::String& text);
    void setTransport (bool run);

    /** Copies of the stored texts, taken under the text lock. */
    juce::String getPatternJson() const;
    juce::String getUiJson() const;

    std::atomic<double> uiTick { 0.0 };
    std::atomic<double> hostBpm { 0.0 };
    std::atomic<bool> uiPlaying { false };
    std::atomic<bool> uiHostPlaying { false };

    juce::AudioProcessorValueTreeState parameters;

private:
    void timerCallback() override;
    void makeRoomForMidi (juce::MidiBuffer& midi);
    void refreshSoundValues();
    void renderAndSendEvents (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples);
    void applyOutputGain (juce::AudioBuffer<float>& buffer, int numSamples);
    void allNotesOff (juce::MidiBuffer& midi);
    void takePendingPattern();

    juce::SpinLock patternLock;
    std::unique_ptr<bw::LoopPattern> pendingPattern;
    std::unique_ptr<bw::LoopPattern> retiredPattern;
    bw::LoopPattern livePattern;

    juce::CriticalSection textLock;
    juce::String patternJson;
    juce::String uiJson;

    BassVoice voice;

    std::array<std::atomic<float>*, 9> rawParamValues {};
    float lastOutputGain = 1.0f;
    std::array<float, bw::numSoundParams> lastParamValues {};
    double currentSampleRate = 44100.0;

    std::atomic<bool> transportRunning { false };
    std::atomic<bool> restartRequested { false };
    std::atomic<double> patternBpm { 140.0 };
    std::atomic<int> pendingPreset { -1 };
    std::atomic<juce::Thread::ThreadID> presetPollThread { nullptr }; // the thread the poll last ran on
    std::atomic<bool> applyingState { false };

    double positionTicks = 0.0;
    bool wasRunning = false;
    bool wasHostPlaying = false;
    std::array<bool, 128> noteHeld {};
    std::vector<bw::PatternEvent> events;

    // Room for a block's MIDI, handed to a host buffer that lacks it (prepareToPlay reserves it).
    juce::MidiBuffer spareMidi;
    bool spareMidiHasRoom = false;
    const juce::uint8* midiStorageWithRoom = nullptr; // the host buffer storage known to hold a block's MIDI

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoomwrightProcessor)
};
