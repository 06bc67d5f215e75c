// Reads arbitrary text as a pattern message and plays what the reader accepts for one block: a rejected
// text must leave the target untouched, an accepted one must keep every bound the sequencer relies on.
#include "FuzzSupport.h"
#include "../native/engine/PatternEquality.h"
#include "Patternbw.h"
#include "Sequencerbw.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using engine_test::samePattern;

namespace
{
void checkAccepted (const bw::LoopPattern& pattern)
{
    FUZZ_REQUIRE (pattern.bars >= 1 && pattern.bars <= 8);
    FUZZ_REQUIRE (pattern.lengthTicks == pattern.bars * 1920);
    FUZZ_REQUIRE (pattern.bpm >= 20.0 && pattern.bpm <= 400.0);
    FUZZ_REQUIRE (pattern.notes.size() <= (size_t) bw::maxPatternNotes);

    for (const auto& note : pattern.notes)
    {
        FUZZ_REQUIRE (note.start >= 0 && note.start < pattern.lengthTicks - 1);
        FUZZ_REQUIRE (note.length >= 1);
        FUZZ_REQUIRE (note.note >= 0 && note.note <= 127);
        FUZZ_REQUIRE (note.velocity >= 1 && note.velocity <= 127);
    }

    FUZZ_REQUIRE (std::is_sorted (pattern.notes.begin(), pattern.notes.end(),
                                  [] (const auto& a, const auto& b) { return a.start < b.start; }));
}

/** One block of 512 samples at 140 BPM and 44.1 kHz across the loop end. */
void checkScheduling (const bw::LoopPattern& pattern)
{
    static std::vector<bw::PatternEvent> events = [] {
        std::vector<bw::PatternEvent> list;
        list.reserve (bw::maxEventsPerBlock);
        return list;
    }();

    constexpr int numSamples = 512;
    const auto tps = 140.0 / 60.0 * 480.0 / 44100.0;
    bw::scheduleEvents (pattern, 7.0 * pattern.lengthTicks - 256.0 * tps, numSamples, tps, events);

    FUZZ_REQUIRE (events.capacity() == (size_t) bw::maxEventsPerBlock);
    FUZZ_REQUIRE (std::is_sorted (events.begin(), events.end(), bw::compareEvents));

    for (const auto& event : events)
    {
        FUZZ_REQUIRE (event.sampleOffset >= 0 && event.sampleOffset < numSamples);
        FUZZ_REQUIRE (event.tick >= 0.0 && event.tick <= pattern.lengthTicks - 1.0);
        FUZZ_REQUIRE (event.note >= 0 && event.note <= 127);
        FUZZ_REQUIRE (event.isNoteOn ? (event.velocity >= 1 && event.velocity <= 127) : event.velocity == 0);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The framework hands the processor only well-formed strings (a chunk's bytes are checked on restore).
    if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return 0;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    bw::LoopPattern pattern;
    pattern.bars = 3;
    pattern.lengthTicks = 3 * 1920;
    pattern.bpm = 97.5;
    pattern.notes = { { 10, 20, 30, 40, true } };
    const auto earlier = pattern;

    if (! bw::parsePattern (text, pattern))
    {
        FUZZ_REQUIRE (samePattern (pattern, earlier));
        return 0;
    }

    checkAccepted (pattern);
    checkScheduling (pattern);
    return 0;
}
