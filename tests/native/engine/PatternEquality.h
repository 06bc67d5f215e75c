#pragma once

#include "Patternbw.h"

#include <algorithm>

/** Field-by-field equality of the pattern records, for the tests and fuzzers of the reader. */
namespace engine_test
{
inline bool sameNote (const bw::PatternNote& a, const bw::PatternNote& b)
{
    return a.start == b.start && a.length == b.length && a.note == b.note && a.velocity == b.velocity
           && a.slide == b.slide;
}

inline bool samePattern (const bw::LoopPattern& a, const bw::LoopPattern& b)
{
    return a.bars == b.bars && a.lengthTicks == b.lengthTicks && a.bpm == b.bpm
           && std::equal (a.notes.begin(), a.notes.end(), b.notes.begin(), b.notes.end(), sameNote);
}
} // namespace engine_test
