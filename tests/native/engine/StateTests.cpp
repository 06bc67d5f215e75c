/*
 * Tests how the processor saves and restores its state chunk: a fixed tag, a zero byte, a JSON
 * document with parameters, pattern text and ui text, and a closing zero byte. Chunks are either
 * built by hand with chunkFrom and chunkWith or taken from a live processor with chunkOf, and are
 * then fed to restore. ChangedProcessor gives a processor whose every value differs from a new
 * one's, so any change a restore makes shows up in its saved bytes. The cases cover the exact
 * default bytes, round trips, refused or broken chunks, per-parameter clamping, the rules for both
 * texts and the ui text's length limit, which is counted in characters.
 */
#include "MessageThread.h"
#include "ProcessorHarness.h"
#include "ProcessorState.h"
#include "TestProcessor.h"

#include <map>

using namespace engine_test;
using testing_support::flushMessageQueue;

using engine_test::chunkOf;
using engine_test::paramsOf;
using engine_test::restore;

namespace
{
// The framework derives a new parameter's plain value from its normalised default, so glide 80 and sub 15
// read back as the nearest values that survive the trip through 0..1 (decay 1.2 is 1.2 as a 32-bit float).
const std::string defaultDocument =
    R"({"v": 1, "pattern": "", "ui": "", "params": {"tune": 0.0, "glide": 80.000007629394531, )"
    R"("decay": 1.200000047683716, "punch": 35.0, "drive": 0.0, "tone": 8000.0, "sub": 15.000000953674316, )"
    R"("preset": 0, "sound": 1}})";

// Copies the whole block, zero bytes included, so comparisons see every byte and the exact length.
std::string bytesOf (const juce::MemoryBlock& block) { return { static_cast<const char*> (block.getData()), block.getSize() }; }

// Appends size() + 1 bytes of each string so that the zero ending the std::string's data goes in
// too, giving tag, zero, document, zero.
juce::MemoryBlock chunkFrom (const std::string& tag, const std::string& document)
{
    juce::MemoryBlock block;
    block.append (tag.data(), tag.size() + 1);
    block.append (document.data(), document.size() + 1);
    return block;
}

// The tag the processor accepts; ForeignOrBrokenChunksChangeNothing shows that any change to it is
// refused.
juce::MemoryBlock chunkWith (const std::string& document) { return chunkFrom ("BOOMWRIGHT_1", document); }

/** Values set through the framework's 0..1 form may differ from the plain value by a rounding step. */
void expectSameParamsUpToNormalisation (const std::map<std::string, double>& actual,
                                        const std::map<std::string, double>& expected)
{
    // The same keys first, then each value within 1e-3, which covers the normalisation step (glide
    // 80 reads back as 80.0000076).
    ASSERT_EQ (actual.size(), expected.size());

    for (const auto& [key, value] : expected)
        EXPECT_NEAR (actual.at (key), value, 1.0e-3) << key;
}

// The pattern and ui texts that every ChangedProcessor holds; a restore that refuses a text must
// leave these in place.
const juce::String storedPattern = patternMessage ({ { 0, 240, 41, 90 } }, 1, 128.0);
const juce::String storedUi = R"({"v":1,"style":"drill","key":"F#"})";

/** A processor whose nine parameters, pattern and ui text all differ from a new one's. */
struct ChangedProcessor : engine_test::TestProcessor
{
    ChangedProcessor()
    {
        setParameterById ("preset", 2); // applies row 2 at once; nothing is queued
        // Set after the preset, so these values replace whatever row 2 applied.
        const std::pair<const char*, double> values[] { { "tune", 5 },  { "glide", 200 }, { "decay", 3 },
                                                        { "punch", 50 }, { "drive", 50 }, { "tone", 1000 },
                                                        { "sub", 50 },  { "sound", 0 } };

        for (const auto& [id, value] : values)
            setParameterById (id, value);

        // Wrapped in EXPECT_TRUE so that a refused text fails every test that builds this
        // processor.
        EXPECT_TRUE (setPattern (storedPattern));
        EXPECT_TRUE (setUiState (storedUi));
    }
};

/** A ui text of exactly the given number of characters, padded with the filler character. */
juce::String uiTextOfLength (int characters, juce::juce_wchar filler)
{
    // The wrapper {"a":""} takes 8 characters, so 65536 gives 65528 fillers; lengths count
    // characters, so a multi-byte filler still counts as one.
    return "{\"a\":\"" + juce::String::repeatedString (juce::String::charToString (filler), characters - 8) + "\"}";
}
} // namespace

TEST (StateChunk, NewProcessorWritesTheDefaultChunkByteForByte)
{
    engine_test::TestProcessor processor;
    // The expected layout: the tag, a zero byte, the document and a closing zero byte.
    const auto expected = std::string ("BOOMWRIGHT_1") + '\0' + defaultDocument + '\0';

    juce::MemoryBlock block;
    block.fillWith (0x55);
    // The block already holds 4096 bytes; an exact match with bytesOf shows the chunk is written
    // from the block's start and the block is cut to the chunk's size.
    block.setSize (4096);
    processor.getStateInformation (block);

    EXPECT_EQ (bytesOf (block), expected) << "the block holds exactly the chunk, written from its start";
}

TEST (StateChunk, RestoringANewProcessorsChunkResetsTheParametersAndKeepsTheTexts)
{
    engine_test::TestProcessor fresh;
    ChangedProcessor target;

    // A new processor's chunk holds empty pattern and ui texts, so restoring it resets every
    // parameter to its default while the target keeps its own texts.
    restore (target, chunkOf (fresh));
    flushMessageQueue();

    expectSameParamsUpToNormalisation (paramsOf (target), paramsOf (fresh));
    EXPECT_EQ (target.getPatternJson(), storedPattern) << "an empty pattern text is refused";
    EXPECT_EQ (target.getUiJson(), storedUi) << "an empty ui text is refused";
}

TEST (StateChunk, RoundTripKeepsParametersAndTextsExactly)
{
    engine_test::TestProcessor source;
    source.setParameterById ("preset", 3);
    const std::pair<const char*, double> values[] { { "tune", -3.5 },  { "glide", 123.4 }, { "decay", 2.2 },
                                                    { "punch", 10 },   { "drive", 70 },    { "tone", 555.5 },
                                                    { "sub", 99.9 },   { "sound", 0 } };

    for (const auto& [id, value] : values)
        source.setParameterById (id, value);

    // Odd spacing, escaped quotes and backslashes, a newline escape and multi-byte UTF-8 make any
    // re-serialisation of the texts visible, since they must come back character for character.
    const juce::String pattern = juce::CharPointer_UTF8 (
        "{ \"bars\" : 2, \"notes\": [[0, 100, 40, 90, 1]], \"bpm\": 97.5, \"note\": \"\xc3\xbc \\\" \\\\ \\n\" }");
    const juce::String ui = juce::CharPointer_UTF8 (
        "{\"v\":1,\n\t\"text\":\"line\\nbreak \\\"q\\\" \xc3\xa9 \xf0\x9f\x98\x80 \\\\\",\"chords\":[\"Am\",\"F\"]}");
    ASSERT_TRUE (source.setPattern (pattern));
    ASSERT_TRUE (source.setUiState (ui));
    flushMessageQueue();

    const auto chunk = chunkOf (source);
    engine_test::TestProcessor target;
    restore (target, chunk);
    flushMessageQueue();

    EXPECT_EQ (target.getPatternJson(), pattern);
    EXPECT_EQ (target.getUiJson(), ui);
    // Parameters must match exactly here, with no tolerance, and the restored processor's own
    // chunk must equal the source's byte for byte.
    EXPECT_EQ (paramsOf (target), paramsOf (source));
    EXPECT_EQ (paramsOf (target)["preset"], 3.0);
    EXPECT_EQ (bytesOf (chunkOf (target)), bytesOf (chunk));
}

TEST (StateChunk, ForeignOrBrokenChunksChangeNothing)
{
    // otherState differs from ChangedProcessor in tune, tone and both texts, so a wrongly accepted
    // chunk would change the saved bytes.
    const std::string otherState =
        R"({"v": 1, "pattern": "{\"bars\":1,\"notes\":[]}", "ui": "{}", "params": {"tune": -7, "tone": 300, "sound": 1}})";

    auto truncated = chunkWith (otherState);
    // Drops the last three bytes: the closing zero and both closing braces.
    truncated.setSize (truncated.getSize() - 3);

    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "last digit of the tag", chunkFrom ("BOOMWRIGHT_2", otherState) },
        { "letter case of the tag", chunkFrom ("boomwright_1", otherState) },
        { "one more character", chunkFrom ("BOOMWRIGHT_10", otherState) },
        { "one character less", chunkFrom ("BOOMWRIGHT_", otherState) },
        { "document is a JSON array", chunkWith ("[" + otherState + "]") },
        { "document is a number", chunkWith ("5") },
        { "document does not parse", chunkWith (otherState.substr (0, otherState.size() - 1)) },
        { "document cut short", truncated },
        { "tag only", juce::MemoryBlock ("BOOMWRIGHT_1", 13) },
        { "empty", juce::MemoryBlock() },
        { "garbage", juce::MemoryBlock ("\x01\xff\xfe garbage", 12) },
        { "document ends inside a multi-byte character", chunkWith (R"({"ui": "{}", "x": ")" + std::string ("\xed")) },
        { "document hides nesting behind broken UTF-8",
          chunkWith (R"({"ui": "\xed"] )" + std::string (40, '[') + R"("}")") },
        // The framework's own UTF-8 test passes this, and its reader takes the byte 0xa2 for a closing quote.
        { "document with a lead byte before ASCII", chunkWith ("{\"params\":{\"tune\":3},\"x\":\"\xf2s\xa2}") },
    };

    for (const auto& [situation, chunk] : cases)
    {
        SCOPED_TRACE (situation);
        // A new ChangedProcessor for each case keeps one case's outcome out of the next; its chunk
        // must be identical before and after the restore.
        ChangedProcessor processor;
        const auto before = bytesOf (chunkOf (processor));

        restore (processor, chunk);
        flushMessageQueue();
        EXPECT_EQ (bytesOf (chunkOf (processor)), before);
    }
}

TEST (StateChunk, EachParameterIsReadOnlyFromAFiniteNumberAndClamped)
{
    struct Row
    {
        const char* key;
        const char* json;
        double expected;
    };

    // The ChangedProcessor's values: tune 5, glide 200, decay 3, punch 50, drive 50, tone 1000, sub 50,
    // preset 2, sound 0.
    const Row rows[] {
        { "tone", "20000", 8000 },     { "tone", "-5", 200 },          { "sub", "7", 7 },
        { "drive", "12.5", 12.5 },     { "tune", "10000000000", 12 },  { "sound", "true", 0 },
        { "decay", "\"2.0\"", 3 },     { "tune", "null", 5 },          { "glide", "[100]", 200 },
        { "punch", "{\"v\": 1}", 50 }, { "preset", "4", 4 },           { "preset", "7.5", 5 },
        { "preset", "-1", 0 },         { "preset", "2.4", 2 },         { "preset", "2.6", 3 },
        { "sound", "0.5", 1 },         { "sound", "0.4999", 0 },       { "sound", "2", 1 },
    };

    // The rows show the ranges: tone is clamped to 200..8000, tune to at most 12, preset to 0..5
    // and rounded to the nearest step (2.4 gives 2, 2.6 gives 3, 7.5 gives 5), and sound rounds
    // half up to 0 or 1. Booleans, strings, null, arrays and objects leave the value unchanged.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.key) + ": " + row.json);
        ChangedProcessor processor;
        auto expected = paramsOf (processor);
        expected[row.key] = row.expected;

        // The params object holds only one key, so every other parameter and both texts must stay
        // as ChangedProcessor set them.
        restore (processor, chunkWith (std::string (R"({"params": {")") + row.key + "\": " + row.json + "}}"));
        // Checked at once, with no flush of the message queue.
        EXPECT_EQ (paramsOf (processor), expected);

        // A restored preset value must not leave a preset row queued for the message thread to
        // apply later.
        testing_support::callOnMessageThread ([&] { EXPECT_FALSE (processor.applyPendingPreset()); });
        EXPECT_EQ (paramsOf (processor), expected) << "no preset row is applied later either";
        EXPECT_EQ (processor.getPatternJson(), storedPattern);
        EXPECT_EQ (processor.getUiJson(), storedUi);
    }
}

TEST (StateChunk, PatternAndUiAreRestoredWithOrWithoutParams)
{
    const juce::String newPattern = patternMessage ({ { 0, 100, 47 } }, 2, 100.0);
    const juce::String newUi = R"({"v":1,"style":"rage"})";
    // Turns a text into a JSON string literal, with quotes and escapes, so it can stand in the
    // document as the pattern or ui value.
    const auto quoted = [] (const juce::String& text) { return juce::JSON::toString (text).toStdString(); };

    struct Row
    {
        const char* situation;
        std::string document;
        juce::String pattern;
        juce::String ui;
    };

    // Each text is taken only as a string its reader accepts: objects, a ui text holding an array
    // and a 9-bar pattern all leave the stored texts in place, while a params value that is not an
    // object does not stop the pattern from being restored.
    const Row rows[] {
        { "texts without params", R"({"pattern": )" + quoted (newPattern) + R"(, "ui": )" + quoted (newUi) + "}",
          newPattern, newUi },
        { "params not an object", R"({"params": 3, "pattern": )" + quoted (newPattern) + "}", newPattern, storedUi },
        { "ui as an object is ignored", R"({"ui": {"v": 1}})", storedPattern, storedUi },
        { "ui text holding an array is refused", R"({"ui": "[1, 2]"})", storedPattern, storedUi },
        { "pattern text the reader rejects", R"({"pattern": "{\"bars\": 9, \"notes\": []}"})", storedPattern, storedUi },
        { "pattern as an object is ignored", R"({"pattern": {"bars": 1, "notes": []}})", storedPattern, storedUi },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.situation);
        ChangedProcessor processor;
        const auto paramsBefore = paramsOf (processor);

        restore (processor, chunkWith (row.document));
        EXPECT_EQ (processor.getPatternJson(), row.pattern);
        EXPECT_EQ (processor.getUiJson(), row.ui);
        // None of these documents holds a usable params object, so every parameter keeps its
        // value.
        EXPECT_EQ (paramsOf (processor), paramsBefore);
    }
}

TEST (StateChunk, RestoredPatternIsPlayed)
{
    ProcessorHarness h (48000.0);
    // The pattern is restored before the transport starts; the first 512-sample block at 48 kHz
    // plays its note at sample 0 with the stored velocity 99.
    restore (h.processor, chunkWith (R"({"pattern": )"
                                     + juce::JSON::toString (patternMessage ({ { 0, 100, 47, 99 } })).toStdString() + "}"));
    h.processor.setTransport (true);
    EXPECT_EQ (h.run (512).midi, (std::vector<MidiRecord> { noteOn (0, 47, 99) }));
}

TEST (StateChunk, BytesAfterTheSecondZeroByteAreIgnored)
{
    engine_test::TestProcessor source;
    source.setParameterById ("tune", 4);
    ASSERT_TRUE (source.setUiState (storedUi));
    const auto chunk = chunkOf (source);

    ChangedProcessor other;
    auto withTrailer = chunk;
    // Eight bytes including the literal's own zero, followed by a whole chunk of a different
    // processor, all of which must be ignored.
    withTrailer.append ("trailer\0", 8);
    withTrailer.append (chunkOf (other).getData(), chunkOf (other).getSize());

    engine_test::TestProcessor plain, trailed;
    restore (plain, chunk);
    restore (trailed, withTrailer);
    // The trailing bytes must make no difference: both restored processors save identical chunks.
    EXPECT_EQ (bytesOf (chunkOf (trailed)), bytesOf (chunkOf (plain)));
    EXPECT_EQ (trailed.getUiJson(), storedUi);
    EXPECT_EQ (paramsOf (trailed)["tune"], 4.0);
}

TEST (UiState, StoresJsonObjectTextsOfAtMost65536Characters)
{
    // Characters of three and four UTF-8 bytes.
    const juce::juce_wchar euro = 0x20ac, emoji = 0x1f600;

    struct Row
    {
        const char* situation;
        juce::String text;
        bool stored;
    };

    const Row rows[] {
        { "65536 characters", uiTextOfLength (65536, 'x'), true },
        { "65537 characters", uiTextOfLength (65537, 'x'), false },
        { "65536 three-byte characters", uiTextOfLength (65536, euro), true },
        { "65536 four-byte characters", uiTextOfLength (65536, emoji), true },
        { "65537 four-byte characters", uiTextOfLength (65537, emoji), false },
        { "a JSON array", "[1, 2]", false },
        { "a JSON text", "\"{}\"", false },
        { "not JSON", "{v: 1", false },
        { "empty", "", false },
        { "an empty object", "{}", true },
    };

    ASSERT_EQ (rows[0].text.length(), 65536);
    // A 65536-character text of four-byte characters is over 196608 bytes and is still stored, so
    // the limit counts characters, not UTF-8 bytes.
    ASSERT_GT (rows[3].text.getNumBytesAsUTF8(), (size_t) 65536 * 3);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.situation);

        // Each row is tried through setUiState and inside a restored chunk, and both paths must
        // accept and refuse the same texts.
        for (const bool throughChunk : { false, true })
        {
            SCOPED_TRACE (throughChunk ? "restored from a chunk" : "setUiState");
            ChangedProcessor processor;
            bool answer = false;

            if (throughChunk)
            {
                // The var takes ownership of the DynamicObject through its reference count, so the
                // raw pointer is never deleted here.
                auto* document = new juce::DynamicObject();
                const juce::var documentVar (document);
                document->setProperty ("ui", row.text);
                restore (processor, chunkWith (juce::JSON::toString (documentVar).toStdString()));
                // A restore returns no answer, so acceptance is read as the ui text having moved
                // away from storedUi.
                answer = processor.getUiJson() != storedUi;
            }
            else
            {
                answer = processor.setUiState (row.text);
            }

            EXPECT_EQ (answer, row.stored);
            // A refused text leaves the previous ui text in place.
            EXPECT_EQ (processor.getUiJson(), row.stored ? row.text : storedUi);
        }
    }
}
