// Cost of the processor: construction (a host's scan), blocks against their real-time deadline, pattern parsing.

#include "Patternbw.h"
#include "Processorbw.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxMidiEventsPerBlock = bw::maxEventsPerBlock + 128; // scheduled events plus an all-notes-off
constexpr int midiBytesPerEvent = 16;

struct NoteRow
{
    int start;
    int length;
    int note;
    int velocity;
    bool slide;
};

juce::String makePatternMessage (int bars, double bpm, const std::vector<NoteRow>& rows)
{
    juce::String notes;

    for (const auto& row : rows)
    {
        if (notes.isNotEmpty())
            notes << ",";

        notes << "[" << row.start << "," << row.length << "," << row.note << "," << row.velocity << ","
              << (row.slide ? 1 : 0) << "]";
    }

    return "{\"v\":1,\"bars\":" + juce::String (bars) + ",\"len\":" + juce::String (bars * bw::ticksPerBar)
         + ",\"bpm\":" + juce::String (bpm) + ",\"style\":\"trap\",\"notes\":[" + notes + "]}";
}

// 4096 notes whose starts and ends all fall within the first block at 400 BPM (273 ticks per 4096 samples),
// so that block carries the full 8192 events the processor allows. 32 pitches start on each tick and a pitch
// recurs every 4 ticks, after its previous note ended, so every note-off is sent too.
std::vector<NoteRow> denseRows()
{
    std::vector<NoteRow> rows;

    for (int i = 0; i < bw::maxPatternNotes; ++i)
        rows.push_back ({ i / 32, 1 + i % 4, i % 128, 40 + i % 88, i % 2 == 1 });

    return rows;
}

// 4096 notes spread over the longest loop.
std::vector<NoteRow> spreadRows()
{
    std::vector<NoteRow> rows;
    const auto spacing = bw::maxPatternBars * bw::ticksPerBar / bw::maxPatternNotes;

    for (int i = 0; i < bw::maxPatternNotes; ++i)
        rows.push_back ({ i * spacing, spacing, 24 + i % 48, 40 + i % 88, i % 3 == 0 });

    return rows;
}

// A two-bar trap line: sixteenths are 120 ticks.
std::vector<NoteRow> typicalRows()
{
    return {
        { 0, 360, 36, 120, false },    { 480, 120, 36, 100, false },  { 720, 240, 43, 110, true },
        { 1080, 120, 41, 90, false },  { 1440, 360, 34, 120, false }, { 1800, 120, 36, 100, true },
        { 1920, 480, 36, 127, false }, { 2520, 120, 39, 90, false },  { 2760, 240, 43, 110, true },
        { 3120, 120, 31, 100, false }, { 3360, 240, 36, 120, false }, { 3600, 240, 48, 100, true },
    };
}

/** A prepared processor playing a pattern on its own transport, with buffers sized for one block. */
struct PlayingProcessor
{
    PlayingProcessor (const juce::String& patternMessage, int samplesPerBlock)
        : audio (2, samplesPerBlock)
    {
        processor.prepareToPlay (sampleRate, samplesPerBlock);
        patternAccepted = processor.setPattern (patternMessage);
        processor.setTransport (true);
        midi.ensureSize ((size_t) (maxMidiEventsPerBlock * midiBytesPerEvent));
    }

    void processBlock()
    {
        midi.clear();
        processor.processBlock (audio, midi);
    }

    BoomwrightProcessor processor;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    bool patternAccepted = false;
};

/** CPU time per block over the block's duration: 1.0 means the block takes all of its real-time budget.
    An inverted rate counter is elapsed CPU time over its value; the console labels it in seconds. */
void reportDeadlineFraction (benchmark::State& state, int samplesPerBlock)
{
    const auto blockSeconds = samplesPerBlock / sampleRate;
    state.counters["deadline_fraction"] = benchmark::Counter ((double) state.iterations() * blockSeconds,
                                                              benchmark::Counter::kIsRate
                                                                  | benchmark::Counter::kInvert);
}

void BM_ProcessorConstructDestroy (benchmark::State& state)
{
    for (auto _ : state)
    {
        BoomwrightProcessor processor;
        benchmark::DoNotOptimize (&processor);
    }

    state.SetItemsProcessed (state.iterations());
}

/** Plays the message block after block on the own transport and reports the deadline fraction.
    With restartEveryBlock, each block restarts at tick 0 and so is the pattern's densest one. */
void playBlocks (benchmark::State& state, const juce::String& message, int blockSize, bool restartEveryBlock)
{
    PlayingProcessor playing (message, blockSize);

    if (! playing.patternAccepted)
    {
        state.SkipWithError ("pattern rejected");
        return;
    }

    for (auto _ : state)
    {
        if (restartEveryBlock)
            playing.processor.setTransport (true);

        playing.processBlock();
        benchmark::DoNotOptimize (playing.audio.getReadPointer (0));
    }

    reportDeadlineFraction (state, blockSize);
    state.counters["midi_events_per_block"] = playing.midi.getNumEvents();
}

// A 400 BPM bar lasts about seven blocks: restarting keeps every measured block the dense one.
void BM_ProcessBlockWorstCase (benchmark::State& state)
{
    playBlocks (state, makePatternMessage (1, 400.0, denseRows()), 4096, true);
}

void BM_ProcessBlockTypical (benchmark::State& state)
{
    playBlocks (state, makePatternMessage (2, 140.0, typicalRows()), 512, false);
}

void BM_ParsePatternLargest (benchmark::State& state)
{
    const auto message = makePatternMessage (bw::maxPatternBars, 140.0, spreadRows());

    for (auto _ : state)
    {
        bw::LoopPattern pattern;
        benchmark::DoNotOptimize (bw::parsePattern (message, pattern));
        benchmark::DoNotOptimize (pattern.notes.data());
    }
}

BENCHMARK (BM_ProcessorConstructDestroy)->UseRealTime(); // a scan waits on the clock, not the CPU
BENCHMARK (BM_ProcessBlockWorstCase);
BENCHMARK (BM_ProcessBlockTypical);
BENCHMARK (BM_ParsePatternLargest);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    benchmark::SetDefaultTimeUnit (benchmark::kMicrosecond);
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
