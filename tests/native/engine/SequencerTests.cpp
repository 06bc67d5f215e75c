/*
 * Tests bw::scheduleEvents, which turns a looping pattern, a start position in ticks, a block
 * length and a ticks-per-sample rate into note-on and note-off events, each with a sample offset
 * inside the block. Single calls check the order of events that share a sample, loop wraps,
 * pre-roll positions, the event cap and the refusal of unusable rates or positions. runBlocks
 * chains calls the way the processor does, carrying the position from block to block, so the
 * parameterised suite can check a thousand loops against exact sample times. One test counts heap
 * allocations around two heavy calls to show that the caller's reserved list is reused as it is.
 */
#include "AllocationCounter.h"
#include "Sequencerbw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace
{
// Beats per second times 480 ticks per beat, divided by the sample rate: at 120 BPM and 48 kHz
// that is 2 * 480 / 48000 = 0.02 ticks per sample, so one tick spans 50 samples.
double ticksPerSample (double bpm, double sampleRate)
{
    return bpm / 60.0 * 480.0 / sampleRate;
}

// A one-bar loop of 1920 ticks, four beats of 480, holding the given notes.
bw::LoopPattern oneBar (std::vector<bw::PatternNote> notes)
{
    bw::LoopPattern pattern;
    pattern.bars = 1;
    pattern.lengthTicks = 1920;
    pattern.notes = std::move (notes);
    return pattern;
}

// One event to compare field by field; the tick is compared with exact equality, so an expected
// tick must be exactly the value the scheduler produces.
struct Expected
{
    int sampleOffset;
    double tick;
    bool isNoteOn;
    int note;
};

// The count is checked with ASSERT first so the loop never indexes past the shorter list; each
// failure message carries the case name and the event index.
void expectEvents (const std::vector<bw::PatternEvent>& events, const std::vector<Expected>& expected,
                   const char* what)
{
    ASSERT_EQ (events.size(), expected.size()) << what;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (events[i].sampleOffset, expected[i].sampleOffset) << what << ", event " << i;
        EXPECT_EQ (events[i].tick, expected[i].tick) << what << ", event " << i;
        EXPECT_EQ (events[i].isNoteOn, expected[i].isNoteOn) << what << ", event " << i;
        EXPECT_EQ (events[i].note, expected[i].note) << what << ", event " << i;
    }
}

struct TimedEvent
{
    int64_t sample; // counted from the start of the first block
    bw::PatternEvent event;
};

/** Runs consecutive blocks from position 0, advancing the position the way the processor does. */
std::vector<TimedEvent> runBlocks (const bw::LoopPattern& pattern, double tps, int blockSize, int64_t totalSamples)
{
    std::vector<TimedEvent> timeline;
    std::vector<bw::PatternEvent> events;
    events.reserve (bw::maxEventsPerBlock);
    double positionTicks = 0.0;

    for (int64_t blockStart = 0; blockStart < totalSamples; blockStart += blockSize)
    {
        // Each call leaves only this block's events in the list, so they are copied into the
        // timeline before the next call.
        bw::scheduleEvents (pattern, positionTicks, blockSize, tps, events);

        for (const auto& event : events)
            timeline.push_back ({ blockStart + event.sampleOffset, event });

        // The position grows by adding blockSize * tps rather than being recomputed from
        // blockStart, so floating error builds up across blocks; the many-loops suite relies on
        // this to probe block starts that land next to a loop end.
        positionTicks += blockSize * tps;
    }

    return timeline;
}
} // namespace

TEST (ScheduleEvents, PlacesANoteAt140BpmFromTheStart)
{
    const auto tps = ticksPerSample (140.0, 44100.0);
    // At 140 BPM and 44.1 kHz a tick is 44100 / 1120 = 39.375 samples, so the note-off at tick 120
    // lands on sample 120 * 39.375 = 4725; ten blocks reach sample 5120, which is enough to see it
    // and short of the next pass at 75600.
    const auto timeline = runBlocks (oneBar ({ { 0, 120, 40, 100, true } }), tps, 512, 10 * 512);

    ASSERT_EQ (timeline.size(), 2u);
    EXPECT_EQ (timeline[0].sample, 0);
    // The note's fourth and fifth fields come back as the note-on's velocity and slide flag, while
    // the note-off carries 0 and false.
    EXPECT_TRUE (timeline[0].event.isNoteOn);
    EXPECT_EQ (timeline[0].event.velocity, 100);
    EXPECT_TRUE (timeline[0].event.slide);
    EXPECT_EQ (timeline[1].sample, 4725); // sample 117 of the tenth block
    EXPECT_EQ (timeline[1].event.sampleOffset, 117);
    EXPECT_FALSE (timeline[1].event.isNoteOn);
    EXPECT_EQ (timeline[1].event.tick, 120.0);
    EXPECT_EQ (timeline[1].event.velocity, 0);
    EXPECT_FALSE (timeline[1].event.slide);
}

TEST (ScheduleEvents, SingleBlocks)
{
    // At 120 BPM and 48 kHz a tick is exactly 50 samples.
    const auto tps120 = ticksPerSample (120.0, 48000.0);

    struct Case
    {
        const char* what;
        std::vector<bw::PatternNote> notes;
        double position;
        int numSamples;
        double tps;
        std::vector<Expected> expected;
    };

    // Offsets round up to the next whole sample: with 4 ticks per sample, tick 1 lies 0.25 samples
    // in and tick 3 lies 0.75 samples in, so both land on sample 1. In the wrap case the block
    // starts at 1910; tick 1915 is 250 samples in, the loop end is 500 samples in, and tick 10 of
    // the next pass comes 500 samples after that. The pre-roll start of -0.2 ticks is 10 samples
    // before tick 0.
    const Case cases[] = {
        { "a note ending where the next begins: note-off first",
          { { 0, 480, 40 }, { 480, 480, 43 } }, 470.0, 512, tps120,
          { { 500, 480.0, false, 40 }, { 500, 480.0, true, 43 } } },
        { "on and off on one sample (tps above 1): note-on first",
          { { 1, 2, 40 } }, 0.0, 4, 4.0,
          { { 1, 1.0, true, 40 }, { 1, 3.0, false, 40 } } },
        { "a long note ends at the loop's last tick",
          { { 1800, 10000, 45 } }, 1900.0, 2000, tps120,
          { { 950, 1919.0, false, 45 } } },
        { "the loop wraps inside the block",
          { { 0, 10, 36 }, { 1915, 2, 38 } }, 1910.0, 1024, tps120,
          { { 250, 1915.0, true, 38 }, { 350, 1917.0, false, 38 }, { 500, 0.0, true, 36 },
            { 1000, 10.0, false, 36 } } },
        { "a pre-roll position before 0 wraps into the loop",
          { { 0, 10, 36 } }, -10 * tps120, 64, tps120,
          { { 10, 0.0, true, 36 } } },
        { "a start within the tolerance before the loop end begins the next pass",
          { { 0, 10, 36 }, { 1918, 1, 38 } }, 1920.0 - 1.0e-9, 64, tps120,
          { { 0, 0.0, true, 36 } } },
        { "two loops in one block, on a later pass",
          { { 0, 10, 36 } }, 1920.0 * 5 + 1900.0, 1024, tps120,
          { { 1000, 0.0, true, 36 } } },
    };

    std::vector<bw::PatternEvent> events;
    events.reserve (bw::maxEventsPerBlock);

    // One list serves every case, so each call must also discard what the previous case left in
    // it.
    for (const auto& c : cases)
    {
        bw::scheduleEvents (oneBar (c.notes), c.position, c.numSamples, c.tps, events);
        expectEvents (events, c.expected, c.what);
    }
}

TEST (ScheduleEvents, DropsWhatDoesNotFitAndNeverGrowsTheList)
{
    // Generation order is note by note, each note-on before its note-off; with room for three events
    // the last generated (the second note's off at sample 8) is dropped, not the last in time.
    std::vector<bw::PatternEvent> events;
    events.reserve (3);
    const auto capacity = events.capacity();
    events.resize (capacity); // stale events of an earlier block must go

    // At 0.25 ticks per sample note 41 runs from tick 1 (sample 4) to tick 2 (sample 8), and note
    // 40 ends at tick 100 (sample 400); the events that survive are then sorted by sample.
    bw::scheduleEvents (oneBar ({ { 0, 100, 40 }, { 1, 1, 41 } }), 0.0, 1024, 0.25, events);

    // The list must not grow past the capacity it had on entry.
    EXPECT_EQ (events.capacity(), capacity);
    expectEvents (events, { { 0, 0.0, true, 40 }, { 4, 1.0, true, 41 }, { 400, 100.0, false, 40 } }, "full list");
}

TEST (ScheduleEvents, DoesNothingWithoutALoopOrAUsableRate)
{
    const auto pattern = oneBar ({ { 0, 10, 40 } });
    std::vector<bw::PatternEvent> events;
    events.reserve (bw::maxEventsPerBlock);

    // A default LoopPattern has no loop to schedule, so nothing comes out even at a good rate.
    bw::scheduleEvents (bw::LoopPattern {}, 0.0, 512, 0.02, events);
    EXPECT_TRUE (events.empty());

    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    // Zero, negative, NaN and infinite rates all give an empty list; the list is already empty
    // here, so each check shows that nothing was added.
    for (const auto tps : { 0.0, -0.02, nan, infinity })
    {
        bw::scheduleEvents (pattern, 0.0, 512, tps, events);
        EXPECT_TRUE (events.empty()) << tps;
    }

    // Non-finite positions are refused the same way; negative finite positions are not, as the
    // pre-roll case shows.
    for (const auto position : { nan, infinity, -infinity })
    {
        bw::scheduleEvents (pattern, position, 512, 0.02, events);
        EXPECT_TRUE (events.empty()) << position;
    }
}

TEST (ScheduleEvents, CutsABlockIntoAtMost64Segments)
{
    // tps 192: a loop lasts 10 samples, so a block of 1000 samples would hold 100 passes.
    std::vector<bw::PatternEvent> events;
    events.reserve (bw::maxEventsPerBlock);

    bw::scheduleEvents (oneBar ({ { 0, 10, 40 } }), 0.0, 1000, 192.0, events);

    // Each pass gives one note-on and one note-off, and only the first 64 passes are served,
    // giving 128 events.
    ASSERT_EQ (events.size(), 2u * 64u);
    EXPECT_EQ (events.back().sampleOffset, 631); // the off of the 64th pass; samples from 640 on get none
}

TEST (ScheduleEvents, AllocatesNothing)
{
    // Eight bars holding maxPatternNotes notes three ticks apart, so one long block produces more
    // events than the list can hold.
    bw::LoopPattern busy;
    busy.bars = 8;
    busy.lengthTicks = 8 * 1920;

    for (int i = 0; i < bw::maxPatternNotes; ++i)
        busy.notes.push_back ({ i * 3, 5, 40 + i % 40 });

    const auto manyLoops = oneBar ({ { 0, 10, 40 }, { 5, 20, 41 } });
    std::vector<bw::PatternEvent> events;
    events.reserve (bw::maxEventsPerBlock);

    // The scope counts allocations and frees until it is destroyed; the patterns and the list are
    // built before it, so only the two scheduling calls are measured.
    const AllocationCounter::Scope scope;
    bw::scheduleEvents (busy, 100.0, 8192, 4.0, events);         // fills the list, drops the rest, sorts 8192
    const auto fullSize = events.size();
    // At 100 ticks per sample one pass lasts 19.2 samples, so 4096 samples span over 200 passes;
    // starting 0.01 ticks before the loop end puts a wrap at the very start.
    bw::scheduleEvents (manyLoops, 1919.99, 4096, 100.0, events); // 64 segments, the loop end in each
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.frees(), 0u);

    // The first call filled the list exactly to bw::maxEventsPerBlock and left its capacity there.
    EXPECT_EQ (fullSize, (size_t) bw::maxEventsPerBlock);
    EXPECT_EQ (events.capacity(), (size_t) bw::maxEventsPerBlock);
}

//==============================================================================
struct LoopCase
{
    double bpm;
    double sampleRate;
    int blockSize;
};

// gtest calls this to print a LoopCase in failure messages instead of its raw bytes.
void PrintTo (const LoopCase& c, std::ostream* out)
{
    *out << c.bpm << " BPM, " << c.sampleRate << " Hz, blocks of " << c.blockSize;
}

class ScheduleEventsOverManyLoops : public testing::TestWithParam<LoopCase>
{
};

// Every note-on and note-off appears exactly once per loop, in order, within one sample of its exact
// position, however the blocks fall. Both tempos give loops of a whole number of samples, so block
// starts land on the loop end up to rounding, and tick 0 of every pass is at risk.
TEST_P (ScheduleEventsOverManyLoops, PlaysEveryEventOncePerLoop)
{
    const auto [bpm, sampleRate, blockSize] = GetParam();
    constexpr int loops = 1000;

    const auto pattern = oneBar ({ { 0, 120, 36 },
                                   { 1, 7, 38 },
                                   { 481, 479, 40 },
                                   { 960, 30, 41 },
                                   { 1237, 100, 43 },
                                   { 1800, 10000, 45 },
                                   { 1900, 18, 47 } });

    // One pass in playing order: tick, note-off before note-on on one tick.
    const std::vector<Expected> pass = {
        { 0, 0.0, true, 36 },       { 0, 1.0, true, 38 },        { 0, 8.0, false, 38 },
        { 0, 120.0, false, 36 },    { 0, 481.0, true, 40 },      { 0, 960.0, false, 40 },
        { 0, 960.0, true, 41 },     { 0, 990.0, false, 41 },     { 0, 1237.0, true, 43 },
        { 0, 1337.0, false, 43 },   { 0, 1800.0, true, 45 },     { 0, 1900.0, true, 47 },
        { 0, 1918.0, false, 47 },   { 0, 1919.0, false, 45 },
    };

    // At 140 BPM and 44.1 kHz a tick is 39.375 samples and a loop 75600; at 120 BPM and 48 kHz a
    // tick is 50 samples and a loop 96000. The assert limits the suite to tempos where the loop
    // end falls on a whole sample, which the one-sample tolerance below depends on.
    const auto samplesPerTick = sampleRate * 60.0 / (bpm * 480.0);
    const auto samplesPerLoop = (int64_t) std::llround (1920.0 * samplesPerTick);
    ASSERT_EQ ((double) samplesPerLoop, 1920.0 * samplesPerTick);

    const auto totalSamples = loops * samplesPerLoop;
    auto timeline = runBlocks (pattern, ticksPerSample (bpm, sampleRate), blockSize, totalSamples);

    // The last block may reach into the next pass, whose tick 0 may come one sample early.
    while (! timeline.empty() && timeline.back().sample >= totalSamples - 1)
        timeline.pop_back();

    // Fourteen events per pass over 1000 passes; one missing or doubled event shifts every later
    // index and fails the per-event check.
    ASSERT_EQ (timeline.size(), pass.size() * loops);

    for (size_t i = 0; i < timeline.size(); ++i)
    {
        // Event i belongs to pass i / 14 and should match entry i % 14 of the pass.
        const auto loop = (int64_t) (i / pass.size());
        const auto& want = pass[i % pass.size()];
        const auto& got = timeline[i];
        // The event's exact time in samples from the first block's start, before any rounding by
        // the scheduler.
        const auto exactSample = (double) (loop * samplesPerLoop) + want.tick * samplesPerTick;

        ASSERT_TRUE (got.event.tick == want.tick && got.event.isNoteOn == want.isNoteOn && got.event.note == want.note
                     && std::abs ((double) got.sample - exactSample) <= 1.0)
            << "loop " << loop << ": expected " << (want.isNoteOn ? "on " : "off ") << want.note << " at tick "
            << want.tick << " near sample " << exactSample << ", got " << (got.event.isNoteOn ? "on " : "off ")
            << got.event.note << " at tick " << got.event.tick << " at sample " << got.sample;
    }
}

// Block sizes 1, 7, 64, 512 and 4096 put block starts at many different phases of the loop, with
// size 1 hitting every sample, the loop end included.
INSTANTIATE_TEST_SUITE_P (WholeSampleLoops, ScheduleEventsOverManyLoops,
                          testing::Values (LoopCase { 140.0, 44100.0, 1 }, LoopCase { 140.0, 44100.0, 7 },
                                           LoopCase { 140.0, 44100.0, 64 }, LoopCase { 140.0, 44100.0, 512 },
                                           LoopCase { 140.0, 44100.0, 4096 }, LoopCase { 120.0, 48000.0, 1 },
                                           LoopCase { 120.0, 48000.0, 7 }, LoopCase { 120.0, 48000.0, 64 },
                                           LoopCase { 120.0, 48000.0, 512 }, LoopCase { 120.0, 48000.0, 4096 }),
                          [] (const testing::TestParamInfo<LoopCase>& info) {
                              // Builds instance names such as 140Bpm44100HzBlock512.
                              return std::to_string ((int) info.param.bpm) + "Bpm"
                                     + std::to_string ((int) info.param.sampleRate) + "HzBlock"
                                     + std::to_string (info.param.blockSize);
                          });
