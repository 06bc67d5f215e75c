/*
 * Tests how the processor chooses its play position for each block, either from its own transport,
 * started and stopped from the page with setTransport, or from a host that reports playing, a
 * position in quarter notes and a tempo. ProcessorHarness runs blocks and records MIDI, and
 * runStep sets the host state for one block. The tests read what the processor publishes in
 * uiTick, uiPlaying, uiHostPlaying and hostBpm. A state table covers restarts, host take-over,
 * jumps and stops, each checked for the note-off that closes a held note; further tests cover
 * pre-roll, missing or unusable host values and bad sample rates.
 */
#include "ProcessorHarness.h"

#include <cmath>
#include <limits>

using namespace engine_test;

namespace
{
// 120 BPM at 48 kHz: 0.02 ticks per sample, 50 samples per tick, 9.6 ticks per block of 480.
constexpr double rate = 48000.0;
constexpr double tempo = 120.0;
constexpr int blockSize = 480;
const double tps = ticksPerSample (tempo, rate);
// 9.6 ticks, the distance one block of 480 samples moves the position.
const double blockTicks = blockSize * tps;

constexpr int heldNote = 40;

/** A one-bar loop whose note 40 sounds from tick 0 to tick 1900. */
juce::String heldNotePattern() { return patternMessage ({ { 0, 1900, heldNote } }, 1, tempo); }

// Keeps only the note-offs, in their original order.
std::vector<MidiRecord> noteOffsOf (const std::vector<MidiRecord>& midi)
{
    std::vector<MidiRecord> offs;

    for (const auto& record : midi)
        if (record.isNoteOff())
            offs.push_back (record);

    return offs;
}

/** What the host and the page do before one block. */
struct Step
{
    // What happens before one block: nothing, a page Play or Stop, or a playing host at hostTicks.
    enum Kind { idle, play, stop, hostAt } kind;
    // Read only for hostAt; host() fills it in.
    double hostTicks = 0.0;
};

const Step idle { Step::idle };
const Step play { Step::play };
const Step stop { Step::stop };
// host (480.0) is a playing host at tick 480, one quarter note in.
Step host (double ticks) { return { Step::hostAt, ticks }; }

BlockOutput runStep (ProcessorHarness& h, const Step& step)
{
    // Every step starts from a stopped host, so a block without host() sees the host as stopped;
    // this is what stops the sequencer in HostSwitchesTheOwnTransportOff.
    h.host.playing = false;
    h.host.ppq = 2.0; // a stopped host still reports a position; the own transport never looks at it
    h.host.bpm = tempo;

    switch (step.kind)
    {
        case Step::idle:   break;
        case Step::play:   h.processor.setTransport (true); break;
        case Step::stop:   h.processor.setTransport (false); break;
        // playAt takes quarter notes, so the ticks are divided by 480.
        case Step::hostAt: h.host.playAt (step.hostTicks / 480.0, tempo); break;
    }

    // setTransport is called before the block so the request takes effect within it.
    return h.run (blockSize);
}

struct HarnessWithHeldNote : ProcessorHarness
{
    // Each test built on this starts with note 40 held from tick 0 to 1900, so a note-off at
    // sample 0 shows that a jump or stop has closed it.
    HarnessWithHeldNote() : ProcessorHarness (rate) { EXPECT_TRUE (processor.setPattern (heldNotePattern())); }
};
} // namespace

TEST (Transport, OwnTransportExampleAt140BpmAnd44100Hz)
{
    ProcessorHarness h (44100.0);
    // At 140 BPM and 44.1 kHz a tick is 39.375 samples, so tick 120 falls on sample 4725 and one
    // bar of 1920 ticks ends at sample 75600.
    ASSERT_TRUE (h.processor.setPattern (patternMessage ({ { 0, 120, 36, 100 } }, 1, 140.0)));
    h.processor.setTransport (true);

    const auto firstTenBlocks = h.runMidi (10, 512);
    // runMidi counts samples from the harness's first block, as the 75600 of the second call
    // shows.
    EXPECT_EQ (firstTenBlocks, (std::vector<MidiRecord> { noteOn (0, 36, 100), noteOff (4725, 36) }));
    EXPECT_EQ (4725 - 9 * 512, 117) << "the note-off falls on sample 117 of the tenth block";

    // One bar spans exactly 75600 samples: the next pass strikes the note once, on that very sample.
    EXPECT_EQ (h.runMidi (140, 512), (std::vector<MidiRecord> { noteOn (75600, 36, 100) }));
}

TEST (Transport, PositionAndNoteOffsFollowTheStateTable)
{
    struct Row
    {
        const char* situation;
        std::vector<Step> before;
        Step block;
        double expectedTick;
        bool closesHeldNote;
        bool running;
        bool hostPlaying;
    };

    // Each row runs its before steps and then one checked block. The expected ticks read uiTick as
    // the position that block started from: after play and idle, an idle block shows 2 *
    // blockTicks. A host within 2 * tps ticks of that position counts as no change (1.9 tps);
    // beyond it counts as a jump (2.1 tps), which closes the held note.
    const Row rows[] {
        { "own Play while running restarts at 0", { play, idle, idle }, play, 0.0, true, true, false },
        { "own Play while stopped starts at 0", { idle }, play, 0.0, false, true, false },
        { "host starts: its position", { idle }, host (480.0), 480.0, false, true, true },
        { "host within 2 tps: own position kept", { host (0.0), host (blockTicks) },
          host (2 * blockTicks + 1.9 * tps), 2 * blockTicks, false, true, true },
        { "host beyond 2 tps: a jump", { host (0.0), host (blockTicks) },
          host (2 * blockTicks + 2.1 * tps), 2 * blockTicks + 2.1 * tps, true, true, true },
        { "host loops back: a jump", { host (0.0), host (blockTicks) }, host (0.0), 0.0, true, true, true },
        { "host takes over the own transport, even at the same position", { play, idle },
          host (2 * blockTicks), 2 * blockTicks, true, true, true },
        { "own transport continues while the host is stopped", { play, idle }, idle, 2 * blockTicks, false, true, false },
        { "own Stop: frozen", { play, idle }, stop, blockTicks, true, false, false },
        { "host stops: frozen", { host (0.0), host (blockTicks) }, idle, blockTicks, true, false, false },
        { "nothing runs after a stop", { play, idle, stop }, idle, blockTicks, false, false, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.situation);
        HarnessWithHeldNote h;

        for (const auto& step : row.before)
            runStep (h, step);

        const auto block = runStep (h, row.block);
        const auto offs = noteOffsOf (block.midi);

        // The tolerance allows for rounding in sums of block lengths.
        EXPECT_NEAR (h.processor.uiTick.load(), row.expectedTick, 1.0e-9);
        EXPECT_EQ (h.processor.uiPlaying.load(), row.running);
        EXPECT_EQ (h.processor.uiHostPlaying.load(), row.hostPlaying);

        // A restart, jump, take-over or stop must close the held note exactly once, first in the
        // block, at sample 0.
        if (row.closesHeldNote)
        {
            ASSERT_FALSE (block.midi.empty());
            EXPECT_EQ (block.midi.front(), noteOff (0, heldNote)) << "the held note is closed first, at sample 0";
            EXPECT_EQ (offs.size(), 1u);
        }
        else
        {
            // The message is built only when the check fails, so front() is then called on a
            // non-empty list.
            EXPECT_TRUE (offs.empty()) << offs.front();
        }
    }
}

TEST (Transport, HostSwitchesTheOwnTransportOff)
{
    HarnessWithHeldNote h;
    // Play starts the own transport, the host then takes over for two blocks, and a stopped host
    // in the next block stops everything.
    runStep (h, play);
    runStep (h, host (0.0));
    runStep (h, host (blockTicks));

    runStep (h, idle);
    EXPECT_FALSE (h.processor.uiPlaying.load()) << "when the host stops, the sequencer stops with it";
}

TEST (Transport, PageStartWhileTheHostPlaysRestartsThenFollowsTheHost)
{
    HarnessWithHeldNote h;
    runStep (h, host (0.0));
    runStep (h, host (blockTicks));

    // Pressing Play while the host plays closes the held note, but the position is taken from the
    // host again at 2 * blockTicks, so no note-on follows for a note that starts at tick 0.
    h.processor.setTransport (true);
    const auto block = runStep (h, host (2 * blockTicks));

    EXPECT_EQ (block.midi, (std::vector<MidiRecord> { noteOff (0, heldNote) }));
    EXPECT_NEAR (h.processor.uiTick.load(), 2 * blockTicks, 1.0e-9) << "the host's position is taken again";

    // The next block has a stopped host, and the own transport does not carry on.
    runStep (h, idle);
    EXPECT_FALSE (h.processor.uiPlaying.load()) << "the own transport was switched off again";
}

TEST (Transport, EveryPlayRestartsAtTickZero)
{
    HarnessWithHeldNote h;
    // A restart closes the held note and strikes it again at sample 0, since it starts at tick 0.
    const std::vector<MidiRecord> restart { noteOff (0, heldNote), noteOn (0, heldNote, 100) };

    EXPECT_EQ (runStep (h, play).midi, (std::vector<MidiRecord> { noteOn (0, heldNote, 100) }));

    for (int round = 0; round < 2; ++round)
    {
        runStep (h, idle);
        runStep (h, idle);
        EXPECT_NEAR (h.processor.uiTick.load(), 2 * blockTicks, 1.0e-9);

        h.processor.setTransport (true);
        h.processor.setTransport (true); // two presses before one block restart once
        EXPECT_EQ (h.run (blockSize).midi, restart) << "round " << round;
        // Exactly 0, with no tolerance.
        EXPECT_EQ (h.processor.uiTick.load(), 0.0);
    }
}

TEST (Transport, JumpClearsTheMarkSoTheScheduledNoteOffSendsNothing)
{
    HarnessWithHeldNote h;
    runStep (h, host (0.0));
    runStep (h, host (blockTicks));

    // Tick 1000 is far from the expected 2 * blockTicks, so the held note is closed at once.
    EXPECT_EQ (runStep (h, host (1000.0)).midi, (std::vector<MidiRecord> { noteOff (0, heldNote) }));

    // On past the note's own off tick (1900), short of the loop's end (1920).
    std::vector<MidiRecord> later;

    // Moves with the host one block at a time and stays clear of 1918, so no block reaches the
    // loop end at 1920 where the note would start again; the position passes 1900, the note's own
    // off tick, on the way.
    while (h.processor.uiTick.load() + 2 * blockTicks < 1918.0)
    {
        const auto block = runStep (h, host (h.processor.uiTick.load() + blockTicks));
        later.insert (later.end(), block.midi.begin(), block.midi.end());
    }

    EXPECT_GT (h.processor.uiTick.load(), 1900.0);
    // The note-off the pattern places at tick 1900 must not be sent, since the jump already closed
    // the note.
    EXPECT_TRUE (later.empty()) << later.front();
}

TEST (Transport, NoPlayHeadOrNoPositionRunsOnlyTheOwnTransportAtThePatternTempo)
{
    for (const bool detached : { true, false })
    {
        SCOPED_TRACE (detached ? "no play head" : "no position");
        ProcessorHarness h (44100.0);
        ASSERT_TRUE (h.processor.setPattern (patternMessage ({ { 0, 1900, 40 } }, 1, 100.0)));

        // A host playing at 90 BPM first, so hostBpm shows 90.
        h.host.playAt (0.0, 90.0);
        h.run (512);
        EXPECT_EQ (h.processor.hostBpm.load(), 90.0);

        if (detached)
            h.setHostAttached (false);
        else
            h.host.givesPosition = false;

        h.run (512);
        EXPECT_EQ (h.processor.hostBpm.load(), 0.0);
        EXPECT_FALSE (h.processor.uiHostPlaying.load());
        EXPECT_FALSE (h.processor.uiPlaying.load()) << "a vanished host counts as stopped";

        h.processor.setTransport (true);
        h.run (512);
        h.run (512);
        EXPECT_TRUE (h.processor.uiPlaying.load());
        // After two blocks the position reads one block in at the pattern's 100 BPM, because the
        // host gives no tempo.
        EXPECT_NEAR (h.processor.uiTick.load(), 512 * ticksPerSample (100.0, 44100.0), 1.0e-9);
    }
}

TEST (Transport, UnusableHostTempoFallsBackToThePatternTempo)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Row
    {
        std::optional<double> reported;
        bool hostPlays;
        double expectedHostBpm;
        double expectedTempo;
    };

    // Tempos that are absent, zero, negative or NaN publish hostBpm 0 and play at the pattern's
    // 100 BPM, whether the host or the own transport plays; 90 is published and used as given.
    const Row rows[] {
        { std::nullopt, false, 0.0, 100.0 }, { 0.0, false, 0.0, 100.0 }, { -120.0, false, 0.0, 100.0 },
        { nan, false, 0.0, 100.0 },          { 90.0, false, 90.0, 90.0 }, { std::nullopt, true, 0.0, 100.0 },
        { -120.0, true, 0.0, 100.0 },        { nan, true, 0.0, 100.0 },   { 90.0, true, 90.0, 90.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ((row.reported ? std::to_string (*row.reported) : std::string ("no tempo"))
                      + (row.hostPlays ? ", host plays" : ", own transport"));

        ProcessorHarness h (44100.0);
        ASSERT_TRUE (h.processor.setPattern (patternMessage ({ { 480, 240, 50 } }, 1, 100.0)));
        const auto expectedTps = ticksPerSample (row.expectedTempo, 44100.0);

        if (! row.hostPlays)
            h.processor.setTransport (true);

        std::vector<MidiRecord> midi;

        // 90 blocks of 512 is 46080 samples, past tick 720 at both 90 and 100 BPM (44100 and 39690
        // samples).
        for (int b = 0; b < 90; ++b)
        {
            h.host.playing = row.hostPlays;
            // The host's position moves at the tempo the row expects, so a playing host never
            // looks like a jump.
            h.host.ppq = h.samplesRun * expectedTps / 480.0; // a playing host that keeps the expected tempo
            h.host.bpm = row.reported;

            const auto blockStart = h.samplesRun;

            for (auto record : h.run (512).midi)
            {
                record.sample += blockStart;
                midi.push_back (record);
            }

            EXPECT_EQ (h.processor.hostBpm.load(), row.expectedHostBpm);
        }

        // Rounds up to the next whole sample as the scheduler does; the 1e-7 margin keeps a tick
        // that falls exactly on a sample, such as tick 480 at 100 BPM on sample 26460, from being
        // pushed one sample later by rounding error.
        const auto sampleOf = [&] (double tick) { return (int) std::ceil (tick / expectedTps - 1.0e-7); };
        EXPECT_EQ (midi, (std::vector<MidiRecord> { noteOn (sampleOf (480.0), 50, 100), noteOff (sampleOf (720.0), 50) }));
    }
}

TEST (Transport, HostPlayingWithoutPpqRestartsAtZeroInBlocksOfMoreThanTwoSamples)
{
    for (const int samples : { 480, 3, 2 })
    {
        SCOPED_TRACE (samples);
        HarnessWithHeldNote h;
        // A playing host that gives no position is read as standing at tick 0.
        h.host.playing = true;
        h.host.ppq.reset();
        h.host.bpm = tempo;

        EXPECT_EQ (h.run (samples).midi, (std::vector<MidiRecord> { noteOn (0, heldNote, 100) }));

        // The host stays at tick 0 while the sequencer has advanced by the block.
        const auto midi = h.run (samples).midi;

        // After a block of n samples the own position is n * tps ahead of the host's 0; for 3 or
        // 480 samples that is more than 2 * tps and counts as a jump back to 0, which restarts the
        // held note.
        if (samples > 2)
        {
            EXPECT_EQ (midi, (std::vector<MidiRecord> { noteOff (0, heldNote), noteOn (0, heldNote, 100) }));
            EXPECT_EQ (h.processor.uiTick.load(), 0.0);
        }
        else
        {
            EXPECT_TRUE (midi.empty()) << "a difference of exactly 2 tps is no jump";
            EXPECT_NEAR (h.processor.uiTick.load(), samples * tps, 1.0e-12);
        }
    }
}

TEST (Transport, PreRollWrapsIntoTheLoopWhileTheScreenShowsTickZero)
{
    ProcessorHarness h (rate);
    ASSERT_TRUE (h.processor.setPattern (patternMessage ({ { 1440, 100, 50 }, { 0, 100, 52 } }, 1, tempo)));

    std::vector<MidiRecord> midi;

    for (int b = 0; b < 60; ++b)
    {
        const auto blockStart = h.samplesRun;
        // The host starts at quarter note -1, which is tick -480, and moves on with the blocks.
        h.host.playAt (-1.0 + blockStart * tps / 480.0, tempo);

        for (auto record : h.run (blockSize).midi)
        {
            record.sample += blockStart;
            midi.push_back (record);
        }

        // For the first 24000 samples the host is still before tick 0, and uiTick shows 0 although
        // the loop is playing from tick 1440.
        if (blockStart < 24000)
        {
            EXPECT_EQ (h.processor.uiTick.load(), 0.0) << "block at sample " << blockStart;
        }
    }

    // Tick -480 lies at tick 1440 of the loop; tick 0 is reached 480 ticks (24000 samples) later.
    EXPECT_EQ (midi, (std::vector<MidiRecord> { noteOn (0, 50, 100), noteOff (5000, 50), noteOn (24000, 52, 100) }));
}

TEST (Transport, NewPatternSendsNoNoteOffsByItself)
{
    struct Row
    {
        const char* situation;
        std::vector<Note> newNotes;
        std::vector<MidiRecord> untilTick1075;
        std::vector<MidiRecord> onStop;
    };

    // 110 blocks of 9.6 ticks after the first two take the position past tick 1000. In the second
    // row tick 700 at 50 samples a tick is sample 35000, counted from the Play block at sample 0.
    const Row rows[] {
        { "a silent pattern: the note rings until the stop", {}, {}, { noteOff (0, heldNote) } },
        { "the next note-off of that pitch ends it", { { 0, 700, heldNote } }, { noteOff (700 * 50, heldNote) }, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.situation);
        HarnessWithHeldNote h;
        runStep (h, play);
        runStep (h, idle);

        // Swapping the pattern while note 40 sounds sends no note-off by itself; the note ends
        // only at a later note-off of the same pitch or at the stop.
        ASSERT_TRUE (h.processor.setPattern (patternMessage (row.newNotes, 1, tempo)));
        EXPECT_EQ (h.runMidi (110, blockSize), row.untilTick1075);
        EXPECT_GT (h.processor.uiTick.load(), 1000.0);
        EXPECT_EQ (runStep (h, stop).midi, row.onStop);
    }
}

TEST (Transport, RunningWithoutAPatternStaysAtTickZero)
{
    ProcessorHarness h (rate);
    h.processor.setTransport (true);

    for (int b = 0; b < 3; ++b)
    {
        const auto block = h.run (blockSize);
        // With no pattern nothing plays and no audio is made, yet the transport counts as running,
        // with its position held at 0.
        EXPECT_TRUE (block.midi.empty());
        EXPECT_EQ (block.energy(), 0.0);
        EXPECT_TRUE (h.processor.uiPlaying.load());
        EXPECT_EQ (h.processor.uiTick.load(), 0.0);
    }
}

TEST (Transport, AbsurdHostValuesOrSampleRatesNeverStopTheSequencerForGood)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Row
    {
        const char* situation;
        bool hostPlays;           // in the bad blocks; the own transport runs otherwise
        double ppq;
        double bpm;
        double rate;              // given to prepareToPlay before the bad blocks
        double expectedHostBpm;   // published during the bad blocks
    };

    // The rows show published tempos clamped to 1..1000 BPM and non-finite tempos published as 0;
    // bad host positions leave the host tempo published as given. A bad sample rate is passed to
    // prepare before the bad blocks.
    const Row rows[] {
        { "tempo 1e308", false, 2.0, 1.0e308, rate, 1000.0 },
        { "tempo infinite", false, 2.0, inf, rate, 0.0 },
        { "tempo minus infinite", false, 2.0, -inf, rate, 0.0 },
        { "tempo not a number", false, 2.0, nan, rate, 0.0 },
        { "tempo 1e-300", false, 2.0, 1.0e-300, rate, 1.0 },
        { "host plays at tempo 1e308", true, 0.0, 1.0e308, rate, 1000.0 },
        { "host plays at an infinite position", true, inf, tempo, rate, tempo },
        { "host plays at a position not a number", true, nan, tempo, rate, tempo },
        { "host plays at position 1e308", true, 1.0e308, tempo, rate, tempo },
        { "host plays at position -1e308", true, -1.0e308, tempo, rate, tempo },
        { "sample rate 0", false, 2.0, tempo, 0.0, tempo },
        { "sample rate not a number", false, 2.0, tempo, nan, tempo },
        { "sample rate infinite", false, 2.0, tempo, inf, tempo },
        { "sample rate negative", false, 2.0, tempo, -48000.0, tempo },
    };

    // 96000 samples; the 201 blocks of 480 below cover a full loop plus one block, so at least one
    // note-on must fall inside them.
    constexpr int loopSamples = 1920 * 50; // one bar at 120 BPM and 48 kHz

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.situation);
        HarnessWithHeldNote h;
        h.processor.setTransport (true);
        h.prepare (row.rate, blockSize);

        for (int b = 0; b < 4; ++b)
        {
            h.host.givesPosition = true;
            h.host.playing = row.hostPlays;
            h.host.ppq = row.ppq;
            h.host.bpm = row.bpm;
            h.run (blockSize);

            // Whatever the input, the published position stays finite.
            EXPECT_TRUE (std::isfinite (h.processor.uiTick.load())) << "bad block " << b;
            EXPECT_EQ (h.processor.hostBpm.load(), row.expectedHostBpm);
        }

        // Good values again, and no new Play: the own transport runs on, or the host plays on from tick 0.
        h.prepare (rate, blockSize);
        h.host.bpm = tempo;
        const auto goodStart = h.samplesRun;
        int noteOns = 0;

        for (int b = 0; b < loopSamples / blockSize + 1; ++b)
        {
            // h.host.playing still holds the row's value: a playing host restarts from tick 0 at
            // the first good block and moves at 120 BPM, while for the own transport the host
            // stays stopped at ppq 2.
            h.host.ppq = row.hostPlays ? (h.samplesRun - goodStart) * tps / 480.0 : 2.0;

            for (const auto& record : h.run (blockSize).midi)
                noteOns += record.isNoteOn() ? 1 : 0;

            EXPECT_TRUE (std::isfinite (h.processor.uiTick.load())) << "good block " << b;
        }

        EXPECT_GE (noteOns, 1) << "the loop plays again";
        // In both kinds of row the sequencer must still be running at the end.
        EXPECT_TRUE (h.processor.uiPlaying.load());
    }
}
