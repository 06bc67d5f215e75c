#include "Patternbw.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bw
{
namespace
{
constexpr auto int32Min = std::numeric_limits<int32_t>::min();
constexpr auto int32Max = std::numeric_limits<int32_t>::max();

int32_t saturateToInt32 (int64_t value) noexcept
{
    return (int32_t) std::clamp<int64_t> (value, int32Min, int32Max);
}

/** Truncates toward zero; out-of-range values saturate and NaN reads as 0, so that no
    out-of-range float-to-int conversion ever happens. */
int32_t saturateToInt32 (double value) noexcept
{
    if (std::isnan (value))
        return 0;

    if (value <= (double) int32Min)
        return int32Min;

    if (value >= (double) int32Max)
        return int32Max;

    return (int32_t) value;
}

/** The leading integer of a text, as juce::String::getIntValue reads it (white space skipped,
    an optional minus sign, then decimal digits), but saturating instead of wrapping around. */
int32_t leadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (negative)
        ++p;

    constexpr int64_t beyondInt32 = int64_t { 1 } << 32;
    int64_t magnitude = 0;

    for (auto c = p.getAndAdvance(); c >= '0' && c <= '9'; c = p.getAndAdvance())
        magnitude = std::min (magnitude * 10 + (c - '0'), beyondInt32);

    return saturateToInt32 (negative ? -magnitude : magnitude);
}

/** Reads a JSON value as an integer with the conversions of juce::var (numbers truncated toward
    zero, true 1, a text by its leading integer, anything else 0), saturating at the 32-bit range. */
int32_t readInt (const juce::var& value) noexcept
{
    if (value.isInt64())
        return saturateToInt32 ((int64_t) (juce::int64) value);

    if (value.isDouble())
        return saturateToInt32 ((double) value);

    if (value.isString())
        return leadingInteger (value.toString());

    return (int) value;
}

bool readNote (const juce::var& row, int32_t lengthTicks, PatternNote& note)
{
    const auto* cells = row.getArray();

    if (cells == nullptr || cells->size() < 3)
        return false;

    note.start = readInt (cells->getReference (0));
    note.length = std::max (readInt (cells->getReference (1)), 1);
    note.note = readInt (cells->getReference (2));
    note.velocity = std::clamp (cells->size() >= 4 ? readInt (cells->getReference (3)) : 100, 1, 127);
    note.slide = cells->size() >= 5 && readInt (cells->getReference (4)) != 0;

    return note.start >= 0 && note.start < lengthTicks - 1 && note.note >= 0 && note.note <= 127;
}
} // namespace

bool isJsonObject (const juce::var& value) noexcept
{
    return value.getDynamicObject() != nullptr;
}

bool isValidUtf8 (const char* bytes, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + numBytes;
    const auto isContinuation = [] (unsigned char b) { return (b & 0xc0) == 0x80; };

    while (p < end)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        // The second byte's range excludes overlong forms, surrogates and code points above U+10FFFF.
        int numContinuations = 0;
        unsigned char secondMin = 0x80, secondMax = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       numContinuations = 1;
        else if (lead == 0xe0)                  { numContinuations = 2; secondMin = 0xa0; }
        else if (lead == 0xed)                  { numContinuations = 2; secondMax = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef)  numContinuations = 2;
        else if (lead == 0xf0)                  { numContinuations = 3; secondMin = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  numContinuations = 3;
        else if (lead == 0xf4)                  { numContinuations = 3; secondMax = 0x8f; }
        else                                    return false;

        if (end - p < numContinuations || *p < secondMin || *p > secondMax)
            return false;

        for (int i = 0; i < numContinuations; ++i)
            if (! isContinuation (*p++))
                return false;
    }

    return true;
}

bool isSafeJsonText (const juce::String& text) noexcept
{
    // Broken UTF-8 can hide a quote from this scan: the framework's reader decodes a stray continuation byte
    // as an ASCII character, and its own validity test does not look at continuation bytes.
    if (! isValidUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    int depth = 0;
    char quote = 0; // the quote that opened the string being read; 0 outside strings

    // Only ASCII characters matter, and UTF-8 never uses ASCII bytes inside a multi-byte character.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (c == '\\' && *++p == 0)
                break;

            if (c == quote)
                quote = 0;

            continue;
        }

        switch (c)
        {
            case '"':
            case '\'':
                quote = c; // the framework reads both as string quotes
                break;

            case '[':
            case '{':
                if (++depth > maxJsonNesting)
                    return false;
                break;

            case ']':
            case '}':
                if (--depth <= 0)
                    return true; // the first value is complete: the reader stops here
                break;

            case '-':
            {
                // The framework's number reader takes the character after a minus (and any blanks) as a digit
                // without looking: at the end of the text it steps over the terminator and reads on.
                auto* next = p + 1;

                while (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r')
                    ++next;

                if (*next < '0' || *next > '9')
                    return false;
                break;
            }

            default:
                break;
        }
    }

    return true;
}

juce::var parseJsonObject (const juce::String& text)
{
    if (! isSafeJsonText (text))
        return {};

    auto value = juce::JSON::parse (text);
    return isJsonObject (value) ? value : juce::var();
}

bool parsePattern (const juce::String& text, LoopPattern& pattern)
{
    const auto message = parseJsonObject (text);

    if (! isJsonObject (message))
        return false;

    const auto bars = readInt (message["bars"]);

    if (bars < 1 || bars > maxPatternBars)
        return false;

    const auto* rows = message["notes"].getArray();

    if (rows == nullptr)
        return false;

    pattern = LoopPattern {};
    pattern.bars = bars;
    pattern.lengthTicks = bars * ticksPerBar;

    const auto bpm = (double) message["bpm"];
    pattern.bpm = (bpm >= 20.0 && bpm <= 400.0) ? bpm : defaultPatternBpm;

    pattern.notes.reserve ((size_t) std::min (rows->size(), maxPatternNotes));

    for (const auto& row : *rows)
    {
        PatternNote note;

        if (! readNote (row, pattern.lengthTicks, note))
            continue;

        if ((int) pattern.notes.size() == maxPatternNotes)
            break;

        pattern.notes.push_back (note);
    }

    std::stable_sort (pattern.notes.begin(), pattern.notes.end(),
                      [] (const PatternNote& a, const PatternNote& b) { return a.start < b.start; });
    return true;
}
} // namespace bw
