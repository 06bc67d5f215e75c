/*
 * Tests the engine's guards against deep or malformed JSON: the text safety scan, the UTF-8 check,
 * object-only parsing, and each reader that takes text. Those readers are the pattern message, the
 * ui state and the state chunk, and they run on a thread with a 256 KB stack. Each table row pairs
 * a text with its expected outcome around bw::maxJsonNesting. Some rows show where the framework's
 * own parse or UTF-8 check would decide differently.
 */
#include "ProcessorState.h"
#include "Patternbw.h"
#include "Processorbw.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using engine_test::chunkOf;
using engine_test::paramsOf;
using engine_test::restore;

namespace
{
juce::String repeated (const char* text, int times) { return juce::String::repeatedString (text, times); }

/** Lists nested to the given depth, the innermost one holding the text. */
juce::String nestedLists (int depth, const juce::String& inner = {}) { return repeated ("[", depth) + inner + repeated ("]", depth); }

/** An object whose deepest value lies the given number of lists and objects down (the object itself counts). */
juce::String objectNestedTo (int depth, const juce::String& keys)
{
    // The object counts as one level, so lists supply depth - 1 more. Depth 3 with no keys gives
    // {"deep":[[]]}.
    return "{" + keys + "\"deep\":" + nestedLists (depth - 1) + "}";
}

/** Runs the body on a thread with a small stack, as many hosts give their threads: a reader that recursed once
    per level of a deeply nested text would overflow it. */
void runOnSmallStack (std::function<void()> body)
{
    struct SmallStackThread final : juce::Thread
    {
        // The second argument to juce::Thread is the stack size, 256 KB here.
        explicit SmallStackThread (std::function<void()> b) : juce::Thread ("small stack", 256 * 1024), body (std::move (b)) {}
        void run() override { body(); }
        std::function<void()> body;
    };

    SmallStackThread thread (std::move (body));
    // An ASSERT in a void function only returns from it. The wait gives the body up to 60 seconds.
    ASSERT_TRUE (thread.startThread());
    EXPECT_TRUE (thread.waitForThreadToExit (60000));
}

constexpr int limit = bw::maxJsonNesting;
} // namespace

TEST (JsonNesting, SafeTextsNestWithinTheLimitAndPutADigitAfterEachMinus)
{
    struct Row
    {
        const char* situation;
        juce::String text;
        bool safe;
    };

    // The object rows wrap limit - 1 keyed objects around {}, which makes limit levels. The
    // escaped backslash row closes its string, so its outer list plus limit lists is limit + 1.
    // Scanning stops after the first value or a leading closing bracket. A minus needs a digit
    // after any blanks; end of text, a bracket, a comma or another minus is unsafe.
    const Row rows[] {
        { "lists at the limit", nestedLists (limit), true },
        { "lists one over", nestedLists (limit + 1), false },
        { "objects at the limit", repeated ("{\"a\":", limit - 1) + "{}" + repeated ("}", limit - 1), true },
        { "objects one over", repeated ("{\"a\":", limit) + "{}" + repeated ("}", limit), false },
        { "65536 opening brackets", repeated ("[", 65536), false },
        { "unclosed objects", repeated ("{\"a\":", limit + 1), false },
        { "brackets in a string", "[\"" + repeated ("[{", 1000) + "\"]", true },
        { "brackets in a single-quoted string", "['" + repeated ("[{", 1000) + "']", true },
        { "an escaped quote does not end the string", "[\"\\\"" + repeated ("[", 1000) + "\"]", true },
        { "an escaped backslash does", "[\"\\\\\"" + repeated ("[", limit) + repeated ("]", limit + 1), false },
        { "a single quote inside a double-quoted string", "[\"'\"," + nestedLists (limit - 1) + "]", true },
        { "text after the first value is never read", "[]" + repeated ("[", 1000), true },
        { "a closing bracket first", "]" + repeated ("[", 1000), true },
        { "no brackets at all", "\"just a text\"", true },
        { "empty", "", true },
        { "a negative number", "{\"a\":-12,\"b\":[-0.5e-3]}", true },
        { "blanks between a minus and its digits", "{\"a\":- \t1}", true },
        { "a minus inside a string", "[\"-\",\"a-\"]", true },
        { "a minus at the end of the text", "{\"a\":-", false },
        { "a minus and blanks at the end", "{\"a\":- \n", false },
        { "a minus before a bracket", "[-]", false },
        { "a minus before a comma", "{\"a\":-,\"b\":1}", false },
        { "a minus before a minus", "{\"a\":--1}", false },
        { "an exponent's minus at the end", "[1e-", false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (bw::isSafeJsonText (row.text), row.safe) << row.situation;
}

TEST (JsonNesting, Utf8TestRefusesWhatTheFrameworksOwnTestLetsThrough)
{
    struct Row
    {
        const char* situation;
        std::string bytes;
        bool valid;
    };

    const Row rows[] {
        { "ASCII", "{\"a\":1}", true },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true },
        { "the last code point", "\xf4\x8f\xbf\xbf", true },
        { "empty", "", true },
        { "a lead byte before ASCII", "\xf2s\xa2:", false },
        { "a stray continuation byte", "a\x80", false },
        { "a cut sequence at the end", "a\xe2\x82", false },
        { "an overlong form", "\xc0\xaf", false },
        { "an overlong three-byte form", "\xe0\x80\xaf", false },
        { "a surrogate", "\xed\xa0\x80", false },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false },
        { "a byte never used", "\xff", false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (bw::isValidUtf8 (row.bytes.data(), row.bytes.size()), row.valid) << row.situation;

    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString ("\xf2s\xa2:", 4)) << "as the framework counts it";
}

TEST (JsonNesting, ParseJsonObjectGivesObjectsOnly)
{
    // parseJsonObject yields a void value for anything that is not a top-level object within the
    // limit.
    const std::pair<juce::String, bool> rows[] {
        { "{\"a\":1}", true },
        { objectNestedTo (limit, {}), true },
        { objectNestedTo (limit + 1, {}), false },
        { "[1,2]", false },
        { "\"{}\"", false },
        { "{broken", false },
        { "{\"a\":-,}", false }, // the framework alone reads this as {"a":4}
        { "", false },
    };

    for (const auto& [text, isObject] : rows)
    {
        const auto value = bw::parseJsonObject (text);
        EXPECT_EQ (bw::isJsonObject (value), isObject) << text.substring (0, 80);
        EXPECT_EQ (value.isVoid(), ! isObject);
    }

    EXPECT_FALSE (bw::isJsonObject (juce::JSON::parse ("[{}]"))) << "a list is not an object";
    EXPECT_TRUE (juce::JSON::parse ("[{}]").isObject()) << "as the framework counts it";
}

TEST (JsonNesting, EachReaderRefusesUnsafeTextsOnASmallStack)
{
    // These are the minimal pattern fields, so accepted rows parse as patterns. objectNestedTo
    // places them before "deep".
    const juce::String note ("\"bars\":1,\"notes\":[[0,120,36]],");
    // Same layout a processor writes: the state tag string, then the document string.
    const auto chunkWith = [] (const juce::String& document) {
        juce::MemoryBlock chunk;
        juce::MemoryOutputStream stream (chunk, false);
        stream.writeString (bw::stateTag);
        stream.writeString (document);
        return chunk;
    };

    struct Row
    {
        const char* situation;
        juce::String text;
        bool accepted;
    };

    // 13107 copies of the 5-character {"a": make 65535 characters.
    const Row rows[] {
        { "at the limit", objectNestedTo (limit, note), true },
        { "one over the limit", objectNestedTo (limit + 1, note), false },
        { "65536 opening brackets", repeated ("[", 65536), false },
        { "65536 opening braces with keys", repeated ("{\"a\":", 13107), false },
        { "a negative number", "{" + note + "\"x\":-1}", true },
        { "a lone minus the framework would read as a number", "{" + note + "\"x\":-,}", false },
        { "a lone minus at the end", "{" + note + "\"x\":-", false },
        // The framework decodes the stray continuation byte 0xa2 as a quote and reads the lists that follow.
        { "lists hidden behind a byte read as a quote",
          juce::String::fromUTF8 ("{\"bars\":1,\"x\":\"\xf2s\xa2,\"y\":") + repeated ("[", 65536), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.situation);
        engine_test::TestProcessor processor;
        bool patternRead = false, uiStored = false, patternStored = false;
        juce::MemoryBlock chunkAfterRestore;
        // Taken before any write, so a refused text can be shown to leave the state untouched.
        const auto chunkBefore = chunkOf (processor);

        // All three readers run on the small stack; recursing per level on the deep rows would
        // overflow it.
        runOnSmallStack ([&] {
            bw::LoopPattern pattern;
            patternRead = bw::parsePattern (row.text, pattern);
            patternStored = processor.setPattern (row.text);
            uiStored = processor.setUiState (row.text);
        });

        EXPECT_EQ (patternRead, row.accepted) << "pattern message";
        EXPECT_EQ (patternStored, row.accepted) << "pattern message";
        EXPECT_EQ (uiStored, row.accepted) << "ui text";

        // A chunk whose document is the text with a tune of 3 in it: read whole or not at all.
        engine_test::TestProcessor restored;
        // Rows beginning {"bars" get a params object spliced in as the first key: {"bars":1,...
        // becomes {"params":{"tune":3},"bars":1,.... Other rows are used as they are.
        const auto document = row.text.startsWith ("{\"bars\"") ? "{\"params\":{\"tune\":3}," + row.text.substring (1) : row.text;
        runOnSmallStack ([&] { restore (restored, chunkWith (document)); });
        // Tune is 3 only when the whole document was read, and stays at its default of 0
        // otherwise, so nothing is applied in part.
        EXPECT_EQ (paramsOf (restored)["tune"], row.accepted ? 3.0 : 0.0) << "state chunk";

        if (! row.accepted)
        {
            EXPECT_EQ (chunkOf (processor), chunkBefore) << "a refused text changes nothing";
        }
    }
}

TEST (JsonNesting, DeepTextsInsideAChunksStringsAreRefusedByTheirOwnReaders)
{
    // documentVar holds the object through its reference count. The outer document is shallow, and
    // only its pattern and ui strings hold deep text.
    auto* document = new juce::DynamicObject();
    const juce::var documentVar (document);
    document->setProperty ("params", juce::JSON::parse ("{\"tune\": 4}"));
    document->setProperty ("pattern", "{\"bars\":1,\"notes\":" + repeated ("[", 60000) + "}");
    document->setProperty ("ui", repeated ("[", 65536));

    juce::MemoryBlock chunk;
    {
        juce::MemoryOutputStream stream (chunk, false);
        stream.writeString (bw::stateTag);
        stream.writeString (juce::JSON::toString (documentVar));
    }

    engine_test::TestProcessor processor;
    // The restore runs on the small stack, so parsing the deep strings nested inside the chunk is
    // tested there as well.
    runOnSmallStack ([&] { restore (processor, chunk); });

    // Parameters are applied while the deep pattern and ui strings are refused, leaving both
    // empty.
    EXPECT_EQ (paramsOf (processor)["tune"], 4.0) << "the document itself is shallow and is read";
    EXPECT_EQ (processor.getPatternJson(), juce::String());
    EXPECT_EQ (processor.getUiJson(), juce::String());
}
