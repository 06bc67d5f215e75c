/*
 * Tests how the processor handles blocks. This covers zero-sample blocks, the fade when the
 * built-in sound is switched, mono and stereo output, and note-offs on stop and on overlapping
 * notes. It also covers dropped host MIDI, out-of-range raw parameter values, and MIDI written
 * into the host's buffer without allocating. Most tests build a PlayingHarness, which loads a
 * one-bar pattern at 120 BPM and starts the processor's own transport. Each block comes from run,
 * and its channels and MIDI are compared against a twin harness or a voice rendered directly.
 */
#include "AllocationCounter.h"
#include "ProcessorHarness.h"
#include "TestProcessor.h"

#include <functional>
#include <limits>

using namespace engine_test;

namespace
{
// 120 BPM at 48 kHz: 50 samples per tick.
constexpr double rate = 48000.0;
constexpr double tempo = 120.0;
// At 120 BPM and 48000 Hz this gives 48000 / 50 = 960 ticks per second, or 0.02 ticks per sample.
constexpr int samplesPerTick = 50;

/** A harness playing the notes on the own transport from tick 0. */
struct PlayingHarness : ProcessorHarness
{
    // Starts the processor's own transport, so the first run renders from tick 0. EXPECT rather
    // than ASSERT, because a constructor cannot end the test.
    explicit PlayingHarness (const std::vector<Note>& notes, int numChannels = 2)
        : ProcessorHarness (rate, numChannels)
    {
        EXPECT_TRUE (processor.setPattern (patternMessage (notes, 1, tempo)));
        processor.setTransport (true);
    }
};

// A short note at tick 0 and a long one from tick 25, so a voice sounds through every block the
// sound tests compare.
const std::vector<Note> sustainedBass { { 0, 20, 36 }, { 25, 1800, 43 } };

/** Passes when every sample equals the reference's sample times gain (i). */
testing::AssertionResult samplesAreScaled (const std::vector<float>& actual, const std::vector<float>& reference,
                                           const std::function<double (int)>& gain)
{
    // Different lengths fail at once, before any per-sample comparison.
    if (actual.size() != reference.size())
        return testing::AssertionFailure() << "sizes " << actual.size() << " and " << reference.size();

    for (size_t i = 0; i < actual.size(); ++i)
    {
        const auto expected = (double) reference[i] * gain ((int) i);

        // An absolute tolerance of 1e-6 lets float rounding in the gain pass. The first sample
        // outside it is reported with both values.
        if (std::abs ((double) actual[i] - expected) > 1.0e-6)
            return testing::AssertionFailure() << "sample " << i << " is " << actual[i] << ", expected " << expected;
    }

    return testing::AssertionSuccess();
}

testing::AssertionResult samplesAreEqual (const std::vector<float>& actual, const std::vector<float>& reference)
{
    // Bit-identical output passes at once. Otherwise the gain-1 comparison names the first
    // differing sample, and the note marks that the samples are not bit-identical.
    if (actual == reference)
        return testing::AssertionSuccess();

    return samplesAreScaled (actual, reference, [] (int) { return 1.0; }) << " (not bit-identical)";
}
} // namespace

TEST (BlockProcessing, ZeroSampleBlockChangesNothing)
{
    PlayingHarness h ({ { 0, 1900, 40 } });
    // The host reports a stopped position at 120 BPM. A later change to 90 BPM then shows whether
    // the zero-sample block published it.
    h.host.givesPosition = true;
    h.host.playing = false;
    h.host.bpm = tempo;
    h.run (480);
    h.run (480);
    const auto tick = h.processor.uiTick.load();

    h.host.bpm = 90.0;
    h.processor.setTransport (false);
    h.midi.clear();
    h.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    // Three changes are pending when this empty block runs: a stop request, a host tempo of 90 and
    // a host note-on. The block must clear the host's MIDI and publish none of the changes.
    const auto empty = h.runWithHostMidi (0);
    EXPECT_TRUE (empty.midi.empty()) << "the host's MIDI is cleared";
    EXPECT_EQ (h.processor.uiTick.load(), tick);
    EXPECT_TRUE (h.processor.uiPlaying.load()) << "nothing is published";
    EXPECT_EQ (h.processor.hostBpm.load(), tempo);

    // The stop takes effect in the next real block, with the held note's note-off.
    EXPECT_EQ (h.run (480).midi, (std::vector<MidiRecord> { noteOff (0, 40) }));
    EXPECT_FALSE (h.processor.uiPlaying.load());
    EXPECT_EQ (h.processor.hostBpm.load(), 90.0);
}

TEST (BlockProcessing, ZeroSampleBlockLeavesTheRestartAndPositionForTheNextBlock)
{
    PlayingHarness h ({ { 0, 1900, 40 } });
    h.run (480);
    h.run (480);
    // A zero-sample block between real ones. The expected tick counts two blocks of 480 samples:
    // 960 * 0.02 = 19.2 ticks, with nothing added by the empty block.
    h.run (0);
    h.run (480);
    EXPECT_NEAR (h.processor.uiTick.load(), 2 * 480 * ticksPerSample (tempo, rate), 1.0e-9) << "no advance";

    // A restart followed by an empty block. The restart takes effect only in the next real block,
    // which closes the held 40, strikes it again at sample 0 and publishes tick 0.
    h.processor.setTransport (true);
    h.run (0);
    EXPECT_EQ (h.run (480).midi, (std::vector<MidiRecord> { noteOff (0, 40), noteOn (0, 40, 100) }));
    EXPECT_EQ (h.processor.uiTick.load(), 0.0);
}

TEST (BlockProcessing, BuiltInSoundFadesOverOneBlockAndLeavesTheMidiAlone)
{
    // Each shape is how the switched harness's channel 0 must relate to an always-on twin in the
    // same block.
    enum Shape { same, fadeOut, silent, fadeIn };
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Row
    {
        const char* situation;
        bool throughParameter; // else the raw value is written directly
        std::vector<float> sound;
        std::vector<Shape> shapes;
    };

    // Each value is applied before the block of the same index. In the last row, 0.4999 reads as
    // off, so block 0 fades out; 0.5 reads as on, so block 1 fades in and block 2 stays the same.
    const Row rows[] {
        { "switched off, then on", true, { 1, 0, 0, 1, 1 }, { same, fadeOut, silent, fadeIn, same } },
        { "off in the very first block", true, { 0, 0, 1 }, { fadeOut, silent, fadeIn } },
        { "not a number counts as off", false, { 1, nan, nan, 1 }, { same, fadeOut, silent, fadeIn } },
        { "0.5 is on, 0.4999 off", false, { 0.4999f, 0.5f, 0.5f, 0.4999f }, { fadeOut, fadeIn, same, fadeOut } },
    };

    // The fade spans exactly one block: at sample i a fade-out has gain 1 - i / 512, so sample 256
    // is halved.
    constexpr int n = 512;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.situation);
        // Two harnesses with the same notes, where only switched has its sound value changed, so
        // any difference comes from the switch.
        PlayingHarness soundOn (sustainedBass), switched (sustainedBass);

        for (size_t b = 0; b < row.sound.size(); ++b)
        {
            SCOPED_TRACE ("block " + std::to_string (b));

            // writeRawValue skips the parameter's conversion, which is how NaN and values between
            // the steps reach the processor.
            if (row.throughParameter)
                switched.processor.setParameterById ("sound", row.sound[b]);
            else
                switched.writeRawValue ("sound", row.sound[b]);

            const auto reference = soundOn.run (n);
            const auto actual = switched.run (n);
            // A silent reference could not tell the shapes apart, so the row stops here.
            ASSERT_GT (reference.energy(), 1.0e-3) << "the voice is heard";

            const auto& in = reference.channels[0];
            const auto& out = actual.channels[0];

            switch (row.shapes[b])
            {
                case same:    EXPECT_TRUE (samplesAreEqual (out, in)); break;
                case fadeOut: EXPECT_TRUE (samplesAreScaled (out, in, [] (int i) { return 1.0 - i / (double) n; })); break;
                case fadeIn:  EXPECT_TRUE (samplesAreScaled (out, in, [] (int i) { return i / (double) n; })); break;
                case silent:  EXPECT_EQ (actual.energy(), 0.0); break;
            }

            // The second channel must equal the first, faded or not.
            EXPECT_EQ (actual.channels[1], out) << "channel 1 carries the same";
            EXPECT_EQ (actual.midi, reference.midi) << "MIDI is the same with the sound on or off";
        }
    }
}

TEST (BlockProcessing, MonoWritesChannelZeroAndStereoCopiesIt)
{
    PlayingHarness stereo (sustainedBass, 2), mono (sustainedBass, 1);

    for (int b = 0; b < 4; ++b)
    {
        const auto stereoBlock = stereo.run (512);
        const auto monoBlock = mono.run (512);

        ASSERT_EQ (monoBlock.channels.size(), 1u);
        ASSERT_GT (stereoBlock.energy(), 1.0e-3);
        // Stereo output is channel 0 copied to channel 1.
        EXPECT_EQ (stereoBlock.channels[1], stereoBlock.channels[0]) << "block " << b;
        // A single-channel harness must produce the same samples as stereo's first channel.
        EXPECT_EQ (monoBlock.channels[0], stereoBlock.channels[0]) << "block " << b;
        EXPECT_EQ (monoBlock.midi, stereoBlock.midi);
    }
}

TEST (BlockProcessing, StopClosesHeldNotesLowestFirstAndTheTailRingsOn)
{
    // 45 starts first and is listed first; the note-offs still come in note order.
    PlayingHarness h ({ { 0, 1900, 45 }, { 10, 1900, 38 } });
    // Positions are counted from the start of the run: tick 10 is sample 500, inside the second
    // block of 480.
    EXPECT_EQ (h.runMidi (2, 480), (std::vector<MidiRecord> { noteOn (0, 45, 100), noteOn (10 * samplesPerTick, 38, 100) }));

    h.processor.setTransport (false);
    const auto stopBlock = h.run (480);
    // Both note-offs fall at sample 0 of the stop block and are ordered by pitch, so 38 comes
    // before 45 although 45 was struck first.
    EXPECT_EQ (stopBlock.midi, (std::vector<MidiRecord> { noteOff (0, 38), noteOff (0, 45) }));
    // A non-zero first sample shows the voice is released into its tail rather than cut at the
    // stop.
    EXPECT_NE (stopBlock.channels[0][0], 0.0f) << "released, not cut";

    const auto next = h.run (480);
    EXPECT_GT (next.energy(), 0.0) << "the release tail is rendered";
    EXPECT_LT (next.energy(), stopBlock.energy());
    EXPECT_TRUE (next.midi.empty()) << "the stop is sent once";

    // 200 blocks of 480 samples, two seconds at 48 kHz, must pass without MIDI. After that, the
    // tail energy must be below 1e-12.
    EXPECT_TRUE (h.runMidi (200, 480).empty());
    EXPECT_LT (h.run (480).energy(), 1.0e-12) << "the tail has died away";
}

TEST (BlockProcessing, OverlappingNotesOfOnePitchSendOneNoteOff)
{
    // Both notes have pitch 40, and the second starts at tick 480 while the first is still held.
    // Only the note-off at 960 is expected, although the second note's end at 1440 also falls
    // within the run.
    PlayingHarness h ({ { 0, 960, 40 }, { 480, 960, 40 } });

    // Through tick 1900, short of the loop's end.
    EXPECT_EQ (h.runMidi (1900 * samplesPerTick / 480, 480),
               (std::vector<MidiRecord> { noteOn (0, 40, 100), noteOn (480 * samplesPerTick, 40, 100),
                                          noteOff (960 * samplesPerTick, 40) }));
}

TEST (BlockProcessing, PrepareToPlayForgetsHeldNotesWithoutNoteOffs)
{
    PlayingHarness h ({ { 0, 1000, 40 } });
    EXPECT_EQ (h.runMidi (2, 480), (std::vector<MidiRecord> { noteOn (0, 40, 100) }));

    // Preparing again while note 40 is held. The 110 blocks below cover 52800 samples, tick 1056,
    // past the note's end at 1000.
    h.prepare (rate, 480);

    // On past the note's off tick (1000), then a stop: no note-off is ever sent for it.
    std::vector<MidiRecord> midi;
    double energy = 0.0;

    for (int b = 0; b < 110; ++b)
    {
        const auto block = h.run (480);
        midi.insert (midi.end(), block.midi.begin(), block.midi.end());
        energy += block.energy();
    }

    EXPECT_GT (h.processor.uiTick.load(), 1000.0) << "the own transport runs on";
    h.processor.setTransport (false);
    const auto stopBlock = h.run (480);
    midi.insert (midi.end(), stopBlock.midi.begin(), stopBlock.midi.end());

    // The streamed message is only evaluated when the check fails, so front() is read only when
    // midi holds a record.
    EXPECT_TRUE (midi.empty()) << midi.front();
    EXPECT_EQ (energy, 0.0) << "the voice was silenced";
}

TEST (BlockProcessing, HostMidiInputIsDroppedUnread)
{
    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing ? "pattern playing" : "stopped");
        ProcessorHarness h (rate);
        ASSERT_TRUE (h.processor.setPattern (patternMessage ({ { 0, 100, 36 } }, 1, tempo)));

        if (playing)
            h.processor.setTransport (true);

        h.midi.clear();
        h.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
        h.midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 10);
        // A note-on, a controller and a note-off from the host at samples 0, 10 and 100. None of
        // them may appear in the output or sound the voice.
        h.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 100);

        const auto block = h.runWithHostMidi (512);
        // When playing, only the pattern's own note-on at sample 0 is expected; when stopped,
        // nothing is.
        const auto expected = playing ? std::vector<MidiRecord> { noteOn (0, 36, 100) } : std::vector<MidiRecord> {};
        EXPECT_EQ (block.midi, expected);

        if (! playing)
        {
            EXPECT_EQ (block.energy(), 0.0) << "nothing is played";
        }
    }
}

TEST (BlockProcessing, OutOfRangeOrNonFiniteRawSoundValueActsLikeItsClampedOrPreviousValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Row
    {
        const char* id;
        float start;
        float raw;
        float equivalent;
    };

    // Out-of-range values must act like the nearest bound; for example, tune 20 acts like 12 and
    // decay 0 like 0.1. Non-finite values must act like the previous value; for example, drive NaN
    // stays 50.
    const Row rows[] {
        { "tune", 5.0f, 20.0f, 12.0f },   { "tune", 5.0f, -50.0f, -12.0f }, { "tone", 1000.0f, 50000.0f, 8000.0f },
        { "decay", 3.0f, 0.0f, 0.1f },    { "drive", 50.0f, 300.0f, 100.0f }, { "drive", 50.0f, nan, 50.0f },
        { "sub", 50.0f, inf, 50.0f },     { "punch", 50.0f, -inf, 50.0f },  { "tune", 5.0f, nan, 5.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.id) + " " + std::to_string (row.raw));
        // raw receives the odd value, clamped receives its equivalent, and unchanged keeps the
        // start value, so the three harnesses differ only in that later write.
        PlayingHarness raw ({ { 0, 1900, 36 } }), clamped ({ { 0, 1900, 36 } }), unchanged ({ { 0, 1900, 36 } });

        // Every harness writes the same start value and renders one block first, so the start
        // value is in effect before the odd value arrives.
        for (auto* h : { &raw, &clamped, &unchanged })
        {
            h->writeRawValue (row.id, row.start);
            h->run (512);
        }

        raw.writeRawValue (row.id, row.raw);
        clamped.writeRawValue (row.id, row.equivalent);
        bool differsFromUnchanged = false;

        for (int b = 0; b < 6; ++b)
        {
            const auto expected = clamped.run (512);
            EXPECT_TRUE (samplesAreEqual (raw.run (512).channels[0], expected.channels[0])) << "block " << b;
            differsFromUnchanged |= unchanged.run (512).channels[0] != expected.channels[0];
        }

        // Shows the comparison is meaningful. Where the equivalent differs from the start, the
        // output must differ from unchanged; for non-finite rows it must not.
        EXPECT_EQ (differsFromUnchanged, row.equivalent != row.start) << "the value reached the voice";
    }
}

TEST (BlockProcessing, EachSoundParameterReachesItsOwnVoiceValue)
{
    struct Row
    {
        const char* id;
        // A pointer to the voice field the parameter must drive, so one loop can write every row's
        // value into a voice.
        float BassVoice::*field;
        double value;
    };

    // The voice values as the tests name them, each paired with the parameter that must set it.
    const Row rows[] {
        { "tune", &BassVoice::tune, 3.5 },   { "glide", &BassVoice::glide, 150.0 }, { "decay", &BassVoice::decay, 0.4 },
        { "punch", &BassVoice::punch, 90.0 }, { "drive", &BassVoice::drive, 60.0 }, { "tone", &BassVoice::tone, 1200.0 },
        { "sub", &BassVoice::sub, 70.0 },
    };

    // A struck note, then a slide at tick 40 (sample 2000), all within one block.
    constexpr int n = 4096;
    // Tick 40 at 50 samples per tick is sample 2000, well inside the 4096-sample block.
    constexpr int slideSample = 40 * samplesPerTick;
    // Velocity 100 of the pattern rows scaled to 0..1.
    const auto level = 100.0f / 127.0f;

    // Renders the same two notes on a bare voice. It applies the defaults, the given values, then
    // updateTone, strikes 36, and slides to 43 at slideSample.
    const auto renderDirectly = [&] (const std::function<void (BassVoice&)>& setValues) {
        BassVoice voice;
        voice.prepare (rate);
        voice.setDefaults();
        setValues (voice);
        voice.updateTone();

        std::vector<float> out ((size_t) n);
        voice.noteOn (36, level, false);
        voice.render (out.data(), slideSample);
        voice.noteOn (43, level, true);
        voice.render (out.data() + slideSample, n - slideSample);
        return out;
    };

    // Copies each parameter's stored raw value into its voice field, so the direct render uses
    // exactly what the processor holds.
    const auto voiceValuesOf = [&] (BoomwrightProcessor& processor) {
        return [&rows, &processor] (BassVoice& voice) {
            for (const auto& row : rows)
                voice.*row.field = processor.parameters.getRawParameterValue (row.id)->load();
        };
    };

    engine_test::TestProcessor fresh;
    // The render with every value at its default, used below to prove that each row's value is
    // audible.
    const auto withDefaults = renderDirectly (voiceValuesOf (fresh));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        // The second note carries the slide flag 1 at tick 40, matching the slide in
        // renderDirectly.
        PlayingHarness h ({ { 0, 1900, 36, 100, 0 }, { 40, 1800, 43, 100, 1 } });
        ASSERT_TRUE (h.processor.setParameterById (row.id, row.value));

        const auto throughProcessor = h.run (n).channels[0];

        // Every value as the processor's parameters hold it (the framework's 0..1 form rounds some defaults).
        const auto expected = renderDirectly (voiceValuesOf (h.processor));
        // Without this check, a parameter that never reached the voice would still make the two
        // renders equal.
        ASSERT_NE (expected, withDefaults) << "the value is heard in this block";
        EXPECT_TRUE (samplesAreEqual (throughProcessor, expected));
    }
}

TEST (MidiOutput, AppendingWritesTheBytesAddEventWrites)
{
    // Messages of one, two and three bytes, several on one sample, as the buffer's own insertion would order them.
    const std::vector<std::pair<int, juce::MidiMessage>> messages {
        { 0, juce::MidiMessage::noteOff (1, 40, (juce::uint8) 0) }, { 0, juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100) },
        { 0, juce::MidiMessage::noteOn (1, 127, (juce::uint8) 1) }, { 3, juce::MidiMessage::programChange (1, 5) },
        { 3, juce::MidiMessage::midiClock() },                       { 17, juce::MidiMessage::controllerEvent (16, 7, 99) },
        { 4095, juce::MidiMessage::noteOff (1, 0, (juce::uint8) 0) }, { 100000, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 64) },
    };

    juce::MidiBuffer appended, added; // no room reserved: appending grows the storage as adding does

    for (const auto& [sample, message] : messages)
    {
        bw::appendMidiMessage (appended, message, sample);
        added.addEvent (message, sample);
    }

    ASSERT_EQ (appended.getNumEvents(), added.getNumEvents());

    // Walks both buffers in step, which is safe because the event counts were asserted equal.
    for (auto a = appended.begin(), b = added.begin(); a != appended.end(); ++a, ++b)
    {
        const auto x = *a, y = *b;
        EXPECT_EQ (x.samplePosition, y.samplePosition);
        ASSERT_EQ (x.numBytes, y.numBytes);
        EXPECT_TRUE (std::equal (x.data, x.data + x.numBytes, y.data));
    }

    // Compares the underlying storage, so each event's stored position and size bytes must match
    // as well, not only the message bytes.
    EXPECT_EQ (appended.data, added.data) << "byte for byte";
}

TEST (MidiOutput, TheBusiestBlockGoesOutCompleteIntoAHostBufferWithoutRoom)
{
    // 4096 one-tick notes in the first 13 ticks: a block of 4096 samples at 140 BPM and 44.1 kHz holds all
    // 8192 events.
    std::vector<Note> notes;

    // Starts at i % 13 spread the notes over ticks 0 to 12, each one tick long, with pitches 30 to
    // 89 and velocities 1 to 127.
    for (int i = 0; i < bw::maxPatternNotes; ++i)
        notes.push_back ({ i % 13, 1, 30 + i % 60, 1 + i % 127, 0 });

    const auto message = patternMessage (notes, 1, 140.0);
    constexpr int n = 4096;

    // Two harnesses with the same pattern. The reference's MIDI is the expected output for the
    // other.
    ProcessorHarness reference (44100.0), h (44100.0);
    ASSERT_TRUE (reference.processor.setPattern (message));
    ASSERT_TRUE (h.processor.setPattern (message));
    juce::AudioBuffer<float> audio (2, n);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "the reserved storage is handed over" : "the buffer grows, as addEvent grows it");
        reference.processor.setTransport (true);
        const auto expected = reference.run (n).midi;
        // More than 4096 events in a single block, so note-offs are included, not only note-ons.
        ASSERT_GT (expected.size(), 4096u);

        h.processor.setTransport (true);
        juce::MidiBuffer hostMidi; // no storage reserved
        // The host's own note-on must be replaced, because the expected records contain only the
        // pattern's events.
        hostMidi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        std::size_t allocations = 0;

        {
            // Counts allocations only around processBlock, not the setup or the comparison.
            const AllocationCounter::Scope scope;
            h.processor.processBlock (audio, hostMidi);
            allocations = scope.allocations();
        }

        EXPECT_EQ (recordsOf (hostMidi), expected);

        // Only the first round must not allocate. In the second round the buffer may grow as
        // addEvent would grow it.
        if (round == 0)
        {
            EXPECT_EQ (allocations, 0u);
        }
    }
}
