#pragma once

#include "Patternbw.h"

#include <cstdint>
#include <vector>

namespace bw
{
constexpr int maxEventsPerBlock = 8192;

/** One scheduled note-on or note-off of the current block. */
struct PatternEvent
{
    int32_t sampleOffset = 0; // sample index in the block
    double tick = 0.0;        // loop tick: the note's start for a note-on, its clamped end for a note-off
    bool isNoteOn = false;
    int32_t note = 0;
    int32_t velocity = 0;     // 0 for a note-off
    bool slide = false;       // false for a note-off
};

/** Block order: by sample, then by tick, then note-offs before note-ons. */
bool compareEvents (const PatternEvent& a, const PatternEvent& b) noexcept;

/** Fills the events with the pattern's note-ons and note-offs that fall into a block of numSamples
    samples starting at positionTicks (not wrapped into the loop), sorted with compareEvents.

    The list is emptied first and only appended to while it is below its capacity, so it never grows
    and never allocates: events beyond the capacity are dropped. Safe on the audio thread.
*/
void scheduleEvents (const LoopPattern& pattern, double positionTicks, int numSamples, double ticksPerSample,
                     std::vector<PatternEvent>& events) noexcept;
} // namespace bw
