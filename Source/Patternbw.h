#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace bw
{
constexpr int ticksPerQuarter = 480;
constexpr int ticksPerBar = 4 * ticksPerQuarter;
constexpr int maxPatternBars = 8;
constexpr int maxPatternNotes = 4096;
constexpr double defaultPatternBpm = 140.0;

/** One note of the loop, in ticks from the loop's start and MIDI units. */
struct PatternNote
{
    int32_t start = 0;
    int32_t length = 1;
    int32_t note = 0;
    int32_t velocity = 100;
    bool slide = false;
};

/** The pattern the sequencer loops. Default-constructed, it is the empty pattern. */
struct LoopPattern
{
    int32_t bars = 0;
    int32_t lengthTicks = 0;
    double bpm = defaultPatternBpm;
    std::vector<PatternNote> notes; // sorted by start; equal starts keep the message's order
};

/** Reads a pattern message (a JSON object text) into the pattern.

    Returns false and leaves the pattern untouched when the text is not a JSON object, when "bars" is
    not 1..8 or when "notes" is not a list. Otherwise fills the pattern completely (unusable rows are
    skipped, at most maxPatternNotes notes are kept) and returns true. Allocates; never throws.
*/
bool parsePattern (const juce::String& text, LoopPattern& pattern);
} // namespace bw
