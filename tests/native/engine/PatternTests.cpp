/*
 * Checks bw::parsePattern against JSON pattern messages: a refused message must leave the caller's
 * pattern exactly as it was, while an accepted one replaces bars, length, tempo and notes. Each
 * test starts from a sentinel pattern that no message produces, so a field the reader forgot to
 * write shows up as a leftover. Tables cover how bars, tempo and each row field are read, clamped,
 * defaulted or dropped, including numbers past the 32-bit range. Separate tests cover skipped
 * rows, ordering by start and the row limit.
 */
#include "PatternEquality.h"
#include "Patternbw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

using engine_test::sameNote;
using engine_test::samePattern;

namespace
{
/** A pattern that no message in these tests produces, to see whether a reader touched it. */
bw::LoopPattern earlierPattern()
{
    // Every field differs from what the accepted messages below produce: three bars (5760 ticks),
    // an unusual tempo and two notes, one of them with slide set.
    bw::LoopPattern pattern;
    pattern.bars = 3;
    pattern.lengthTicks = 3 * 1920;
    pattern.bpm = 97.5;
    pattern.notes = { { 10, 20, 30, 40, true }, { 50, 60, 70, 80, false } };
    return pattern;
}

// Wraps the rows in a one-bar message, so each row is bounded by 1920 ticks. Its bpm of 140 lies
// inside the tempo range the reader keeps.
std::string oneBarWithRows (const std::string& rows)
{
    return R"({"v":1,"bars":1,"len":1920,"bpm":140,"style":"trap","notes":[)" + rows + "]}";
}

// Seeds the pattern with the sentinel, so every field returned here was written by the reader. A
// refusal prints the message.
bw::LoopPattern parseAccepted (const std::string& message)
{
    auto pattern = earlierPattern();
    EXPECT_TRUE (bw::parsePattern (juce::String (message), pattern)) << message;
    return pattern;
}
} // namespace

TEST (ParsePattern, RejectedMessagesLeaveThePatternUntouched)
{
    // Empty or non-JSON text, JSON that is not an object, bars outside 1..8 or unreadable, huge or
    // wrapping values, and notes missing or not an array must each make the whole message fail.
    const char* const messages[] = {
        "",
        "not json",
        "[1,2,3]",
        "42",
        R"({"bars":1,"notes":[)",
        R"({"bars":0,"notes":[]})",
        R"({"bars":9,"notes":[]})",
        R"({"bars":-1,"notes":[]})",
        R"({"notes":[]})",
        R"({"bars":null,"notes":[]})",
        R"({"bars":"x4","notes":[]})",
        R"({"bars":1e300,"notes":[]})",
        R"({"bars":-1e300,"notes":[]})",
        R"({"bars":4294967297,"notes":[]})",   // wraps to 1 in a plain 32-bit conversion
        R"({"bars":"4294967297","notes":[]})", // so does the text's leading integer
        R"({"bars":9223372036854775807,"notes":[]})",
        R"({"bars":1})",
        R"({"bars":1,"notes":{}})",
        R"({"bars":1,"notes":"[]"})",
        R"({"bars":1,"notes":5})",
        R"({"bars":1,"notes":null})",
    };

    for (const auto* message : messages)
    {
        // A fresh sentinel for each message, so the comparison below always starts from an
        // untouched pattern.
        auto pattern = earlierPattern();
        EXPECT_FALSE (bw::parsePattern (juce::String (message), pattern)) << message;
        // A refusal must write nothing, not even the notes.
        EXPECT_TRUE (samePattern (pattern, earlierPattern())) << message;
    }
}

TEST (ParsePattern, ReadsBarsAndTempo)
{
    struct Case
    {
        const char* message;
        int bars;
        double bpm;
    };

    // Bars are truncated (2.7 gives 2), read from a string's leading integer (" 3 bars" gives 3)
    // or from true as 1. A tempo outside 20..400, or one that is missing, null, infinite or not a
    // number, falls back to 140.
    const Case cases[] = {
        { R"({"bars":1,"bpm":140,"notes":[]})", 1, 140.0 },
        { R"({"bars":8,"bpm":90,"notes":[]})", 8, 90.0 },
        { R"({"bars":2.7,"bpm":90,"notes":[]})", 2, 90.0 },
        { R"({"bars":"4","bpm":90,"notes":[]})", 4, 90.0 },
        { R"({"bars":" 3 bars","bpm":90,"notes":[]})", 3, 90.0 },
        { R"({"bars":true,"bpm":90,"notes":[]})", 1, 90.0 },
        { R"({"bars":1,"bpm":20,"notes":[]})", 1, 20.0 },
        { R"({"bars":1,"bpm":400,"notes":[]})", 1, 400.0 },
        { R"({"bars":1,"bpm":123.25,"notes":[]})", 1, 123.25 },
        { R"({"bars":1,"bpm":"96.5","notes":[]})", 1, 96.5 },
        { R"({"bars":1,"bpm":19.99,"notes":[]})", 1, 140.0 },
        { R"({"bars":1,"bpm":400.01,"notes":[]})", 1, 140.0 },
        { R"({"bars":1,"notes":[]})", 1, 140.0 },
        { R"({"bars":1,"bpm":null,"notes":[]})", 1, 140.0 },
        { R"({"bars":1,"bpm":1e400,"notes":[]})", 1, 140.0 },
        { R"({"bars":1,"bpm":-1e300,"notes":[]})", 1, 140.0 },
        { R"({"bars":1,"bpm":"nan","notes":[]})", 1, 140.0 },
        { R"({"bars":1,"bpm":"inf","notes":[]})", 1, 140.0 },
    };

    for (const auto& c : cases)
    {
        const auto pattern = parseAccepted (c.message);
        EXPECT_EQ (pattern.bars, c.bars) << c.message;
        // None of these messages carries len, so the length comes from bars alone: 2.7 is read as
        // 2 bars, which gives 3840 ticks.
        EXPECT_EQ (pattern.lengthTicks, c.bars * 1920) << c.message;
        EXPECT_EQ (pattern.bpm, c.bpm) << c.message;
        EXPECT_TRUE (pattern.notes.empty()) << c.message; // the earlier notes are gone
    }
}

TEST (ParsePattern, ReadsOrDropsEachRow)
{
    struct Case
    {
        const char* row;
        bool kept;
        bw::PatternNote note; // when kept
    };

    // Each row goes alone into a one-bar message. kept tells whether exactly one note comes out,
    // and note holds its fields after clamping.
    const Case cases[] = {
        // start: 0 <= start < lengthTicks - 1 (one bar: 1920 ticks); read truncated toward zero
        { "[0,10,40,90,0]", true, { 0, 10, 40, 90, false } },
        { "[1918,10,40,90,0]", true, { 1918, 10, 40, 90, false } },
        { "[1919,10,40,90,0]", false, {} },
        { "[1920,10,40,90,0]", false, {} },
        { "[-1,10,40,90,0]", false, {} },
        { "[-0.5,10,40,90,0]", true, { 0, 10, 40, 90, false } },
        { "[1918.9,10,40,90,0]", true, { 1918, 10, 40, 90, false } },
        { R"(["480",10,40,90,0])", true, { 480, 10, 40, 90, false } },
        { R"([" 12 ticks",10,40,90,0])", true, { 12, 10, 40, 90, false } },
        // note: 0..127
        { "[0,10,0,90,0]", true, { 0, 10, 0, 90, false } },
        { "[0,10,127,90,0]", true, { 0, 10, 127, 90, false } },
        { "[0,10,128,90,0]", false, {} },
        { "[0,10,-1,90,0]", false, {} },
        // length: at least 1, no upper bound
        { "[0,0,40,90,0]", true, { 0, 1, 40, 90, false } },
        { "[0,-5,40,90,0]", true, { 0, 1, 40, 90, false } },
        { "[0,100000,40,90,0]", true, { 0, 100000, 40, 90, false } },
        // velocity: 1..127, 100 when absent
        { "[0,10,40,0,0]", true, { 0, 10, 40, 1, false } },
        { "[0,10,40,null,0]", true, { 0, 10, 40, 1, false } },
        { "[0,10,40,200,0]", true, { 0, 10, 40, 127, false } },
        { "[0,10,40]", true, { 0, 10, 40, 100, false } },
        // slide: its integer reading is not 0
        { "[0,10,40,90,1]", true, { 0, 10, 40, 90, true } },
        { "[0,10,40,90,2]", true, { 0, 10, 40, 90, true } },
        { "[0,10,40,90,true]", true, { 0, 10, 40, 90, true } },
        { "[0,10,40,90,0.5]", true, { 0, 10, 40, 90, false } },
        { "[0,10,40,90]", true, { 0, 10, 40, 90, false } },
        { "[0,10,40,90,1,\"more\",7]", true, { 0, 10, 40, 90, true } },
        // not a usable row
        { "[0,10]", false, {} },
        { "[]", false, {} },
        { "480", false, {} },
        { R"("[0,10,40]")", false, {} },
        { R"({"start":0})", false, {} },
        { "null", false, {} },
        // numbers beyond the 32-bit range saturate: none wraps around into the bounds
        { "[1e300,10,40,90,0]", false, {} },
        { "[-1e300,10,40,90,0]", false, {} },
        { "[4294967296,10,40,90,0]", false, {} },
        { "[-4294967296,10,40,90,0]", false, {} },
        { "[9223372036854775807,10,40,90,0]", false, {} },
        { R"(["4294967296",10,40,90,0])", false, {} },
        { R"(["-2147483648",10,40,90,0])", false, {} },
        { R"(["-99999999999999999999999",10,40,90,0])", false, {} },
        { "[0,10,4294967336,90,0]", false, {} },
        { "[0,1e300,40,90,0]", true, { 0, INT_MAX, 40, 90, false } },
        { "[0,-1e300,40,90,0]", true, { 0, 1, 40, 90, false } },
        { "[0,4294967296,40,90,0]", true, { 0, INT_MAX, 40, 90, false } },
        { R"([0,"99999999999999999999",40,90,0])", true, { 0, INT_MAX, 40, 90, false } },
        { "[0,10,40,4294967396,0]", true, { 0, 10, 40, 127, false } },
        { "[0,10,40,-1e300,0]", true, { 0, 10, 40, 1, false } },
        { "[0,10,40,90,4294967296]", true, { 0, 10, 40, 90, true } },
    };

    for (const auto& c : cases)
    {
        const auto pattern = parseAccepted (oneBarWithRows (c.row));

        // A dropped row still leaves the message accepted, only with no notes.
        if (! c.kept)
        {
            EXPECT_TRUE (pattern.notes.empty()) << c.row;
            continue;
        }

        // ASSERT ends the test here, so front() is never read from an empty list.
        ASSERT_EQ (pattern.notes.size(), 1u) << c.row;
        const auto& note = pattern.notes.front();
        EXPECT_EQ (note.start, c.note.start) << c.row;
        EXPECT_EQ (note.length, c.note.length) << c.row;
        EXPECT_EQ (note.note, c.note.note) << c.row;
        EXPECT_EQ (note.velocity, c.note.velocity) << c.row;
        EXPECT_EQ (note.slide, c.note.slide) << c.row;
    }
}

TEST (ParsePattern, SkipsUnusableRowsAmongGoodOnes)
{
    // Of the five rows, [5] is too short, "x" is not an array and start 1919 is past the last
    // start one bar allows. Only the notes 40 and 42 remain, in message order.
    const auto pattern = parseAccepted (oneBarWithRows (R"([0,10,40],[5],"x",[1919,10,41],[100,10,42])"));

    ASSERT_EQ (pattern.notes.size(), 2u);
    EXPECT_EQ (pattern.notes[0].note, 40);
    EXPECT_EQ (pattern.notes[1].note, 42);
}

TEST (ParsePattern, SortsByStartKeepingTheMessageOrderOfEqualStarts)
{
    // Starts are 480, 0 and 480. Note 41 moves first, and the two rows at 480 keep their message
    // order, 40 before 42, so the sort must be stable.
    const auto pattern = parseAccepted (oneBarWithRows ("[480,100,40],[0,100,41],[480,50,42]"));

    ASSERT_EQ (pattern.notes.size(), 3u);
    EXPECT_EQ (pattern.notes[0].note, 41);
    EXPECT_EQ (pattern.notes[1].note, 40);
    EXPECT_EQ (pattern.notes[2].note, 42);
}

TEST (ParsePattern, KeepsTheFirst4096UsableRowsThenSorts)
{
    // Row i has length i + 1, so every kept note tells which row it came from; every tenth row is
    // unusable and must not count towards the limit.
    std::string rows;
    std::vector<bw::PatternNote> expected;

    for (int i = 0; i < 5000; ++i)
    {
        // Every tenth row (i = 9, 19, ...) starts at -1 and is dropped. Because 37 and 1900 share
        // no factor, starts repeat only every 1900 rows: rows 0, 1900 and 3800 all start at 0.
        const auto start = i % 10 == 9 ? -1 : (i * 37) % 1900;
        rows += (i > 0 ? "," : "") + std::string ("[") + std::to_string (start) + "," + std::to_string (i + 1) + ",40]";

        // Only usable rows count towards the limit, so later rows are cut even though they are
        // valid. start >= 0 stands for usable here because every other field of these rows is
        // valid.
        if (start >= 0 && (int) expected.size() < bw::maxPatternNotes)
            expected.push_back ({ start, i + 1, 40, 100, false });
    }

    // A stable sort, like the reader's, keeps equal starts such as rows 0, 1900 and 3800 in row
    // order. Their lengths, 1, 1901 and 3801, then tell them apart.
    std::stable_sort (expected.begin(), expected.end(),
                      [] (const bw::PatternNote& a, const bw::PatternNote& b) { return a.start < b.start; });

    const auto pattern = parseAccepted (oneBarWithRows (rows));

    ASSERT_EQ (pattern.notes.size(), (size_t) bw::maxPatternNotes);
    // Comparing whole notes checks at once which rows were kept and in what order.
    EXPECT_TRUE (std::equal (pattern.notes.begin(), pattern.notes.end(), expected.begin(), expected.end(), sameNote));
}
