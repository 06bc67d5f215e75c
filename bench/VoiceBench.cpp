// Speed of the 808 voice: audio seconds rendered per CPU second at 48 kHz in 512-sample blocks.

#include "Voicebw.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <iterator>

#if defined (__SSE__) || defined (_M_X64)
#include <xmmintrin.h>
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The processor renders with denormals flushed to zero (flush-to-zero and denormals-are-zero); so does the bench.
class ScopedFlushDenormals
{
public:
#if defined (__SSE__) || defined (_M_X64)
    ScopedFlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~ScopedFlushDenormals() { _mm_setcsr (saved); }

private:
    unsigned int saved;
#endif
};

struct PatternEvent
{
    int block;
    int offset;
    bool isNoteOn;
    int note;
    int velocity;
    bool slide;
};

// An 80-block phrase (0.85 s) looped: a note event every few blocks, denser than a real line so that strikes and
// slides weigh more; retriggers, slides up and down, note-offs, and a rest long enough for the voice to fall silent.
constexpr int patternBlocks = 80;
constexpr PatternEvent pattern[] = {
    { 0, 0, true, 36, 120, false },
    { 3, 300, true, 43, 100, true },
    { 7, 100, false, 43, 0, false },
    { 10, 0, true, 31, 127, false },
    { 12, 256, true, 31, 90, false },
    { 15, 0, false, 31, 0, false },
    { 20, 0, true, 38, 110, false },
    { 22, 400, true, 34, 110, true },
    { 25, 200, true, 38, 100, true },
    { 30, 0, false, 38, 0, false },
    { 45, 0, true, 36, 127, false },
    { 47, 256, false, 36, 0, false },
    { 50, 0, true, 36, 127, false },
    { 55, 0, true, 41, 115, true },
    { 60, 128, true, 29, 127, false },
    { 66, 0, true, 33, 105, true },
    { 72, 0, false, 33, 0, false },
    { 75, 0, true, 24, 127, false },
};

void applyEvent (BassVoice& voice, const PatternEvent& event)
{
    if (event.isNoteOn)
        voice.noteOn (event.note, static_cast<float> (event.velocity) / 127.0f, event.slide);
    else
        voice.noteOff (event.note);
}

void BM_VoiceRender (benchmark::State& state)
{
    ScopedFlushDenormals flushDenormals;

    BassVoice voice;
    voice.prepare (sampleRate);
    voice.setDefaults();

    std::array<float, blockSize> block {};
    int blockInPattern = 0;
    std::size_t nextEvent = 0;
    std::int64_t samples = 0;

    for (auto _ : state)
    {
        // Render from event to event, as the processor does.
        int position = 0;

        while (nextEvent < std::size (pattern) && pattern[nextEvent].block == blockInPattern)
        {
            const PatternEvent& event = pattern[nextEvent++];
            voice.render (block.data() + position, event.offset - position);
            position = event.offset;
            applyEvent (voice, event);
        }

        voice.render (block.data() + position, blockSize - position);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();

        samples += blockSize;

        if (++blockInPattern == patternBlocks)
        {
            blockInPattern = 0;
            nextEvent = 0;
        }
    }

    const double audioSeconds = static_cast<double> (samples) / sampleRate;
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

BENCHMARK (BM_VoiceRender);
} // namespace
