// The built Boomwright.vst3 playing a restored pattern to the host's transport, and its state round trip.
#include "HostSupport.h"
#include "HostTransport.h"
#include "MessageThread.h"
#include "Processorbw.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using testing_support::callOnMessageThread;
using testing_support::HostTransport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double hostBpm = 120.0;
constexpr int samplesPerTick = 50; // 120 BPM at 48 kHz: 0.02 ticks per sample
constexpr int loopSamples = 1920 * samplesPerTick;

struct Row
{
    int start, length, note, velocity, slide;
};

// One bar; the last note is ended at the loop's last tick, 1919.
const std::vector<Row> patternRows { { 0, 120, 36, 100, 0 }, { 480, 240, 43, 90, 0 },
                                     { 960, 120, 38, 110, 1 }, { 1800, 500, 40, 80, 0 } };

const juce::String uiText = R"({"v":1,"style":"trap","mode":"minor","bars":1})";

juce::String patternMessage()
{
    juce::StringArray rows;

    for (const auto& r : patternRows)
        rows.add (juce::String::formatted ("[%d,%d,%d,%d,%d]", r.start, r.length, r.note, r.velocity, r.slide));

    return R"({"v":1,"bars":1,"len":1920,"bpm":100,"style":"trap","notes":[)" + rows.joinIntoString (",") + "]}";
}

struct TimedMessage
{
    int64_t sample;
    std::vector<juce::uint8> bytes;

    bool operator== (const TimedMessage& other) const { return sample == other.sample && bytes == other.bytes; }
};

std::ostream& operator<< (std::ostream& os, const TimedMessage& m)
{
    os << m.sample << ":";

    for (auto b : m.bytes)
        os << " " << (int) b;

    return os;
}

/** The MIDI the pattern must produce over the given loops, worked out from the rows themselves. */
std::vector<TimedMessage> expectedMidi (int loops)
{
    std::vector<TimedMessage> expected;

    for (int loop = 0; loop < loops; ++loop)
    {
        std::vector<TimedMessage> pass;
        const auto base = (int64_t) loop * loopSamples;

        for (const auto& r : patternRows)
        {
            const auto offTick = std::min (r.start + r.length, 1919);
            pass.push_back ({ base + (int64_t) offTick * samplesPerTick, { 0x80, (juce::uint8) r.note, 0 } });
            pass.push_back ({ base + (int64_t) r.start * samplesPerTick,
                              { 0x90, (juce::uint8) r.note, (juce::uint8) r.velocity } });
        }

        std::stable_sort (pass.begin(), pass.end(), [] (auto& a, auto& b) { return a.sample < b.sample; });
        expected.insert (expected.end(), pass.begin(), pass.end());
    }

    return expected;
}

struct Playback
{
    std::vector<TimedMessage> midi;
    float peak = 0.0f;
    bool channelsEqual = true;
};

/** Plays the host transport from sample 0 for the given number of blocks and records what comes out. */
Playback play (juce::AudioPluginInstance& plugin, int blocks)
{
    HostTransport transport (sampleRate, hostBpm);
    plugin.setPlayHead (&transport);

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    Playback result;

    // One stopped block first: it closes anything still held and completes a pending sound fade.
    plugin.processBlock (audio, midi);

    transport.playing = true;

    for (int block = 0; block < blocks; ++block)
    {
        midi.clear();
        plugin.processBlock (audio, midi);

        for (const auto metadata : midi)
        {
            const auto* data = metadata.data;
            result.midi.push_back ({ transport.samplePosition + metadata.samplePosition,
                                     std::vector<juce::uint8> (data, data + metadata.numBytes) });
        }

        result.peak = std::max (result.peak, audio.getMagnitude (0, blockSize));

        for (int i = 0; i < blockSize; ++i)
            result.channelsEqual = result.channelsEqual && audio.getSample (0, i) == audio.getSample (1, i);

        transport.samplePosition += blockSize;
    }

    transport.playing = false;
    plugin.processBlock (audio, midi);
    plugin.setPlayHead (nullptr);
    return result;
}

/** The product's own chunk, made by the processor itself. */
juce::MemoryBlock chunkWithPattern()
{
    juce::MemoryBlock chunk;

    callOnMessageThread ([&] {
        BoomwrightProcessor processor;
        processor.setPattern (patternMessage());
        processor.setUiState (uiText);
        processor.setParameterById ("tune", 5.0);
        processor.setParameterById ("decay", 2.5);
        processor.getStateInformation (chunk);
    });

    return chunk;
}

juce::MemoryBlock defaultChunk()
{
    juce::MemoryBlock chunk;
    callOnMessageThread ([&] { BoomwrightProcessor().getStateInformation (chunk); });
    return chunk;
}

/** The host's state of an instance holds the component state, which is the chunk and the wrapper's trailer. */
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState, component;
    callOnMessageThread ([&] { plugin.getStateInformation (hostState); });

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

void restoreComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    callOnMessageThread ([&] { plugin.setStateInformation (hostState.getData(), (int) hostState.getSize()); });
}

/** The JSON document of a chunk, as text. */
std::string documentOf (const juce::MemoryBlock& chunk)
{
    const auto* bytes = static_cast<const char*> (chunk.getData());
    const auto tagLength = std::strlen (bytes) + 1;
    return tagLength < chunk.getSize() ? std::string (bytes + tagLength) : std::string();
}

/** The chunk at the start of a component state: everything up to and including its second 0 byte. */
juce::MemoryBlock leadingChunk (const juce::MemoryBlock& component)
{
    const auto* bytes = static_cast<const char*> (component.getData());
    int zeros = 0;

    for (size_t i = 0; i < component.getSize(); ++i)
        if (bytes[i] == 0 && ++zeros == 2)
            return juce::MemoryBlock (bytes, i + 1);

    return {};
}

juce::AudioPluginInstance& preparedPlugin()
{
    auto* plugin = host_support::loadPlugin();

    if (plugin == nullptr)
        throw std::runtime_error ("the bundle named by BOOMWRIGHT_VST3 does not load");

    // A VST3 host sets up processing on its message thread.
    testing_support::callOnMessageThread ([plugin] {
        plugin->setPlayConfigDetails (0, 2, sampleRate, blockSize);
        plugin->prepareToPlay (sampleRate, blockSize);
    });
    return *plugin;
}

float plainValue (juce::AudioProcessorParameter& p, float minimum, float maximum)
{
    return minimum + p.getValue() * (maximum - minimum);
}
} // namespace

TEST (HostedState, NewInstanceSavesTheDefaultChunkFollowedByTheWrappersTrailer)
{
    auto& plugin = preparedPlugin();
    const auto component = componentState (plugin);
    const auto expected = defaultChunk();

    ASSERT_GT (component.getSize(), expected.getSize());
    EXPECT_EQ (leadingChunk (component), expected);
    const juce::String trailerMagic ("JUCEPrivateData");
    const auto* end = static_cast<const char*> (component.getData()) + component.getSize();
    EXPECT_EQ (juce::String (end - trailerMagic.length(), (size_t) trailerMagic.length()), trailerMagic)
        << "the VST3 wrapper appends its own trailer";
}

TEST (HostedPlayback, RestoredPatternPlaysToTheHostTransportAtExactSamples)
{
    auto& plugin = preparedPlugin();
    restoreComponentState (plugin, chunkWithPattern());

    EXPECT_NEAR (plainValue (*plugin.getParameters()[2], -12.0f, 12.0f), 5.0f, 1.0e-3) << "tune restored";
    EXPECT_NEAR (plainValue (*plugin.getParameters()[4], 0.1f, 4.0f), 2.5f, 1.0e-3) << "decay restored";

    constexpr int loops = 2;
    const auto blocks = loops * loopSamples / blockSize + 1;
    const auto heard = play (plugin, blocks);

    auto played = heard.midi;
    played.erase (std::remove_if (played.begin(), played.end(),
                                  [] (auto& m) { return m.sample >= (int64_t) loops * loopSamples; }),
                  played.end());

    EXPECT_EQ (played, expectedMidi (loops));
    EXPECT_GT (heard.peak, 0.1f) << "the built-in sound plays";
    EXPECT_TRUE (heard.channelsEqual);
}

TEST (HostedPlayback, BuiltInSoundOffSilencesTheAudioButNotTheMidi)
{
    auto& plugin = preparedPlugin();
    restoreComponentState (plugin, chunkWithPattern());

    const auto withSound = play (plugin, loopSamples / blockSize + 1);
    plugin.getParameters()[1]->setValueNotifyingHost (0.0f);
    const auto withoutSound = play (plugin, loopSamples / blockSize + 1);

    EXPECT_EQ (withoutSound.midi, withSound.midi);
    EXPECT_FALSE (withoutSound.midi.empty());
    EXPECT_EQ (withoutSound.peak, 0.0f);
}

TEST (HostedState, SaveAndRestoreThroughTheWrapperKeepsParametersPatternAndUiText)
{
    auto& source = preparedPlugin();
    restoreComponentState (source, chunkWithPattern());
    source.getParameters()[6]->setValueNotifyingHost (0.25f); // drive 25 %, moved by the host

    juce::MemoryBlock hostState;
    callOnMessageThread ([&] { source.getStateInformation (hostState); });

    auto& target = preparedPlugin();
    callOnMessageThread ([&] { target.setStateInformation (hostState.getData(), (int) hostState.getSize()); });

    const auto saved = leadingChunk (componentState (source));
    const auto restored = leadingChunk (componentState (target));
    EXPECT_EQ (restored, saved);

    const auto document = juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (restored.getData()) + 13));
    EXPECT_EQ (document["pattern"].toString(), patternMessage());
    EXPECT_EQ (document["ui"].toString(), uiText);
    EXPECT_NEAR ((double) document["params"]["drive"], 25.0, 1.0e-3);
    EXPECT_NEAR ((double) document["params"]["tune"], 5.0, 1.0e-3);

    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ (target.getParameters()[i]->getValue(), source.getParameters()[i]->getValue()) << i;
}

TEST (HostedState, ARestoreWinsOverAPresetMovedJustBeforeIt)
{
    auto& plugin = preparedPlugin();
    const auto chunk = chunkWithPattern(); // preset Clean, with its own tune and decay
    // Longer than the plug-in's slowest preset poll, so that a change still queued would have been applied.
    const auto runMessageLoop = [] { std::this_thread::sleep_for (std::chrono::milliseconds (bw::slowPresetPollMs + 200)); };

    // What the plug-in holds after this restore alone, once its messages have run.
    restoreComponentState (plugin, chunk);
    runMessageLoop();
    const auto restored = documentOf (leadingChunk (componentState (plugin)));
    ASSERT_FALSE (restored.empty());

    for (const int preset : { 3, 5, 1 })
    {
        SCOPED_TRACE (preset);

        // The host moves the preset and restores a project at once, before the plug-in's messages can run.
        callOnMessageThread ([&] {
            plugin.getParameters()[0]->setValueNotifyingHost ((float) preset / 5.0f);
            restoreComponentState (plugin, chunk);
        });

        runMessageLoop();
        EXPECT_EQ (documentOf (leadingChunk (componentState (plugin))), restored);
    }

    // A preset moved after the restore is still applied.
    plugin.getParameters()[0]->setValueNotifyingHost (3.0f / 5.0f);
    EXPECT_TRUE (host_support::eventually ([&] { return plugin.getParameters()[0]->getCurrentValueAsText() == "Long"
                                                          && plainValue (*plugin.getParameters()[3], 0.0f, 300.0f) > 119.0f; }));
}
