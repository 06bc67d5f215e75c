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

/** Deepest nesting of lists and objects the engine's JSON texts may have (the framework's reader recurses once
    per level, without a limit of its own). The page's texts nest three levels deep at most. */
constexpr int maxJsonNesting = 32;

/** True when the value is a JSON object (juce::var::isObject is true for lists as well). */
bool isJsonObject (const juce::var& value) noexcept;

/** True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
    Stricter than juce::CharPointer_UTF8::isValidString, which does not check continuation bytes. */
bool isValidUtf8 (const char* bytes, size_t numBytes) noexcept;

/** True when juce::JSON::parse can read the text safely: it is valid UTF-8, the reader would descend at most
    maxJsonNesting lists or objects into it, and every minus sign outside strings comes before a digit (after
    a lone minus the framework reads past the end of the text). Brackets inside strings do not nest; the text
    after the first complete value is not looked at, as the framework's reader never reads it. Scans the text
    once, without recursion. */
bool isSafeJsonText (const juce::String& text) noexcept;

/** The text parsed as a JSON object; a void var when it is not safe to read (isSafeJsonText), does not parse
    or is not an object. Every JSON text from outside (pattern message, ui state text, state chunk) is read
    through this. */
juce::var parseJsonObject (const juce::String& text);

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
