#include "Sequencerbw.h"

#include <algorithm>
#include <cmath>

namespace bw
{
namespace
{
constexpr int maxSegmentsPerBlock = 64;
constexpr double sampleTolerance = 1.0e-7;

/** Offset, from a segment's first sample at loop tick segmentStart, of the first sample at or after
    the tick (within the tolerance). Kept as a double: it may lie far outside the 32-bit range. */
double samplesUntil (double tick, double segmentStart, double ticksPerSample) noexcept
{
    return std::ceil ((tick - segmentStart) / ticksPerSample - sampleTolerance);
}

void appendIfRoom (std::vector<PatternEvent>& events, const PatternEvent& event) noexcept
{
    if (events.size() < events.capacity())
        events.push_back (event);
}

/** Appends the note's events that fall on the segment's samples 0..length-1. */
void scheduleNote (const PatternNote& note, double loopTicks, double segmentStart, int length, int firstSample,
                   double ticksPerSample, std::vector<PatternEvent>& events) noexcept
{
    const auto onTick = (double) note.start;
    const auto onOffset = samplesUntil (onTick, segmentStart, ticksPerSample);

    if (onOffset >= 0.0 && onOffset < length)
        appendIfRoom (events, { firstSample + (int) onOffset, onTick, true, note.note, note.velocity, note.slide });

    const auto offTick = std::min ((double) note.start + (double) note.length, loopTicks - 1.0);
    const auto offOffset = samplesUntil (offTick, segmentStart, ticksPerSample);

    if (offOffset >= 0.0 && offOffset < length)
        appendIfRoom (events, { firstSample + (int) offOffset, offTick, false, note.note, 0, false });
}
} // namespace

bool compareEvents (const PatternEvent& a, const PatternEvent& b) noexcept
{
    if (a.sampleOffset != b.sampleOffset)
        return a.sampleOffset < b.sampleOffset;

    if (a.tick != b.tick)
        return a.tick < b.tick;

    return ! a.isNoteOn && b.isNoteOn;
}

void scheduleEvents (const LoopPattern& pattern, double positionTicks, int numSamples, double ticksPerSample,
                     std::vector<PatternEvent>& events) noexcept
{
    events.clear();

    const auto loopTicks = (double) pattern.lengthTicks;

    if (loopTicks <= 0.0 || numSamples < 1 || ! (ticksPerSample > 0.0) || ! std::isfinite (ticksPerSample)
        || ! std::isfinite (positionTicks))
        return;

    auto position = positionTicks;
    int covered = 0;

    for (int segment = 0; segment < maxSegmentsPerBlock && covered < numSamples; ++segment)
    {
        auto segmentStart = std::fmod (position, loopTicks);

        if (segmentStart < 0.0)
            segmentStart += loopTicks;

        auto untilLoopEnd = samplesUntil (loopTicks, segmentStart, ticksPerSample);

        // A start within the tolerance before the loop end is rounding: this sample begins the next pass.
        if (untilLoopEnd < 1.0)
        {
            segmentStart -= loopTicks;
            untilLoopEnd = samplesUntil (loopTicks, segmentStart, ticksPerSample);
        }

        const auto remaining = numSamples - covered;
        const auto length = untilLoopEnd < remaining ? (int) std::max (untilLoopEnd, 1.0) : remaining;

        for (const auto& note : pattern.notes)
            scheduleNote (note, loopTicks, segmentStart, length, covered, ticksPerSample, events);

        position += length * ticksPerSample;
        covered += length;
    }

    std::sort (events.begin(), events.end(), compareEvents);
}
} // namespace bw
