#pragma once

#include "Processorbw.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <ostream>
#include <vector>

// A prepared processor with a host of the test's own: its transport, audio buffers and a MIDI buffer whose
// room is reserved up front, so that running a block allocates nothing outside the processor.
namespace engine_test
{
/** A host transport set by the test between blocks. */
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    bool givesPosition = true;  // false: getPosition answers nothing
    bool playing = false;
    std::optional<double> ppq;  // empty: the position carries no ppq
    std::optional<double> bpm;  // empty: the position carries no tempo

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! givesPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);

        if (ppq.has_value())
            info.setPpqPosition (*ppq);

        if (bpm.has_value())
            info.setBpm (*bpm);

        return info;
    }

    void playAt (double ppqPosition, double tempo)
    {
        givesPosition = true;
        playing = true;
        ppq = ppqPosition;
        bpm = tempo;
    }

    void stop() { playing = false; }
};

/** One MIDI message of a block: its sample offset and its bytes. */
struct MidiRecord
{
    int sample = 0;
    std::vector<int> bytes;

    bool isNoteOn() const { return bytes.size() == 3 && (bytes[0] & 0xf0) == 0x90; }
    bool isNoteOff() const { return bytes.size() == 3 && (bytes[0] & 0xf0) == 0x80; }

    bool operator== (const MidiRecord& other) const { return sample == other.sample && bytes == other.bytes; }
    bool operator!= (const MidiRecord& other) const { return ! (*this == other); }
};

inline std::ostream& operator<< (std::ostream& out, const MidiRecord& record)
{
    out << "@" << record.sample << " [";

    for (size_t i = 0; i < record.bytes.size(); ++i)
        out << (i > 0 ? " " : "") << std::hex << "0x" << record.bytes[i] << std::dec;

    return out << "]";
}

inline MidiRecord noteOn (int sample, int note, int velocity) { return { sample, { 0x90, note, velocity } }; }
inline MidiRecord noteOff (int sample, int note) { return { sample, { 0x80, note, 0 } }; }

/** The audio and MIDI one block produced. */
struct BlockOutput
{
    std::vector<std::vector<float>> channels;
    std::vector<MidiRecord> midi;

    double energy (int channel = 0) const
    {
        double sum = 0.0;

        for (auto sample : channels[(size_t) channel])
            sum += (double) sample * (double) sample;

        return sum;
    }
};

inline std::vector<MidiRecord> recordsOf (const juce::MidiBuffer& midi)
{
    std::vector<MidiRecord> records;

    for (const auto metadata : midi)
        records.push_back ({ metadata.samplePosition,
                             std::vector<int> (metadata.data, metadata.data + metadata.numBytes) });

    return records;
}

/** One note of a pattern message row: [start, length, note, velocity, slide]. */
struct Note
{
    int start = 0;
    int length = 1;
    int note = 36;
    int velocity = 100;
    int slide = 0;
};

/** A pattern message as the page writes it (compact JSON). */
inline juce::String patternMessage (const std::vector<Note>& notes, int bars = 1, double bpm = 140.0)
{
    juce::Array<juce::var> rows;

    for (const auto& n : notes)
        rows.add (juce::Array<juce::var> { n.start, n.length, n.note, n.velocity, n.slide });

    auto* message = new juce::DynamicObject();
    const juce::var messageVar (message);
    message->setProperty ("v", 1);
    message->setProperty ("bars", bars);
    message->setProperty ("len", bars * 1920);
    message->setProperty ("bpm", bpm);
    message->setProperty ("style", "trap");
    message->setProperty ("notes", rows);
    return juce::JSON::toString (messageVar, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none));
}

/** Ticks per sample the processor derives from a tempo and a rate. */
inline double ticksPerSample (double bpm, double sampleRate) { return bpm / 60.0 * 480.0 / sampleRate; }

class ProcessorHarness
{
public:
    static constexpr int maxBlockSize = 8192;
    static constexpr int midiRoomBytes = 1 << 18;

    /** A prepared processor with one (mono) or two (stereo) output channels and this harness's play head. */
    explicit ProcessorHarness (double sampleRate = 44100.0, int numChannels = 2)
        : channelCount (numChannels)
    {
        if (numChannels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (processor.setBusesLayout (mono));
        }

        for (auto& channel : storage)
            channel.assign ((size_t) maxBlockSize, 0.0f);

        midi.ensureSize ((size_t) midiRoomBytes);
        processor.setPlayHead (&host);
        prepare (sampleRate);
    }

    ~ProcessorHarness() { processor.setPlayHead (nullptr); }

    void prepare (double sampleRate, int blockSize = 512)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    /** Detaches the play head (the wrapper gives none) or attaches the harness's again. */
    void setHostAttached (bool attached) { processor.setPlayHead (attached ? &host : nullptr); }

    /** Runs one block on the preallocated buffers, which start out dirty as a host may hand them over.
        Allocates nothing itself; the block's output stays in audio() and midi until the next call. */
    void process (int numSamples)
    {
        jassert (numSamples >= 0 && numSamples <= maxBlockSize);

        for (int c = 0; c < channelCount; ++c)
        {
            std::fill (storage[(size_t) c].begin(), storage[(size_t) c].begin() + numSamples, 0.25f);
            pointers[(size_t) c] = storage[(size_t) c].data();
        }

        juce::AudioBuffer<float> view (pointers.data(), channelCount, numSamples);
        processor.processBlock (view, midi);
        samplesRun += numSamples;
    }

    /** Runs one block and returns copies of its audio and MIDI (offsets within the block). */
    BlockOutput run (int numSamples = 512)
    {
        midi.clear();
        return runWithHostMidi (numSamples);
    }

    /** Runs one block whose MIDI buffer holds the host's input on entry (what `midi` holds now). */
    BlockOutput runWithHostMidi (int numSamples)
    {
        process (numSamples);

        BlockOutput output;

        for (int c = 0; c < channelCount; ++c)
            output.channels.emplace_back (storage[(size_t) c].begin(), storage[(size_t) c].begin() + numSamples);

        output.midi = recordsOf (midi);
        return output;
    }

    /** Runs blocks of one size and returns their MIDI, with sample offsets counted on the harness's time line
        (samples run since construction), so that consecutive calls line up. */
    std::vector<MidiRecord> runMidi (int numBlocks, int blockSize = 512)
    {
        std::vector<MidiRecord> all;

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto blockStart = samplesRun;

            for (auto record : run (blockSize).midi)
            {
                record.sample += blockStart;
                all.push_back (record);
            }
        }

        return all;
    }

    const float* audio (int channel) const { return storage[(size_t) channel].data(); }

    /** Writes a parameter's plain value straight into the atomic the audio thread reads, as a faulty host might. */
    void writeRawValue (const char* id, float value) { processor.parameters.getRawParameterValue (id)->store (value); }

    TestProcessor processor;
    TestPlayHead host;
    juce::MidiBuffer midi;
    int samplesRun = 0; // the time line: samples processed since construction

private:
    int channelCount;
    std::array<std::vector<float>, 2> storage;
    std::array<float*, 2> pointers {};
};
} // namespace engine_test
