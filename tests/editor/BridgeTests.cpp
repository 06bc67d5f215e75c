// The twelve native functions called from script in the real web view, through the framework's bridge,
// with their answers and their effects on the processor.
#include "SharedEditorTest.h"

namespace
{
using editor_test::onMessageThread;

// Reads the parameter's plain value, not the normalised one, from the value tree state's raw
// atomic; the id must name an existing parameter because the returned pointer is used without a
// check.
float plainValue (BoomwrightProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

using BridgeTest = editor_test::SharedEditorTest;

// Reads the title and the type of the bridge's emitEvent in one evaluation, joined by '|', so a
// page that did not load and a bridge that is missing fail the same comparison.
TEST_F (BridgeTest, PageRunsInTheWebViewWithTheBridge)
{
    const auto title = session->page().evaluate ("document.title + '|' + typeof window.__JUCE__.backend.emitEvent");
    ASSERT_TRUE (title.has_value());
    EXPECT_EQ (title->toString(), "Boomwright|function");

    // Sorting a copy of the published function names makes the check independent of registration
    // order, and the exact twelve-name list fails if a function is added, renamed or dropped.
    const auto functions = session->page().evaluate ("window.__JUCE__.initialisationData.__juce__functions.slice().sort().join(',')");
    ASSERT_TRUE (functions.has_value());
    EXPECT_EQ (functions->toString(), "bwGetParams,bwGetPos,bwGetState,bwHostName,bwOpenUrl,bwPickMidi,"
                                      "bwSaveFile,bwSetParam,bwSetPattern,bwSetState,bwStartDrag,bwTransport");
}

// Values outside a range land on the nearest bound (tune 20 gives 12, -40 gives -12, tone 100
// gives 200, decay 0 gives 0.1). Null sets glide to 0, a numeric string is parsed, and sound
// becomes 1 from 0.5 up. An id in the wrong case, an empty id, a missing value or an empty array
// is answered false and leaves tune at 0. Extra arguments are ignored.
TEST_F (BridgeTest, SetParamClampsAndRefuses)
{
    struct Case
    {
        const char* args;
        bool answer;
        const char* id;
        float expected;
    };

    const Case cases[] = {
        { R"(["tune", 20])", true, "tune", 12.0f },
        { R"(["tune", -40])", true, "tune", -12.0f },
        { R"(["tone", 100])", true, "tone", 200.0f },
        { R"(["decay", 0])", true, "decay", 0.1f },
        { R"(["glide", null])", true, "glide", 0.0f },
        { R"(["punch", "42.5"])", true, "punch", 42.5f },
        { R"(["sound", 0.49])", true, "sound", 0.0f },
        { R"(["sound", 0.5])", true, "sound", 1.0f },
        { R"(["sound", true])", true, "sound", 1.0f },
        { R"(["Tune", 1])", false, "tune", 0.0f },
        { R"(["", 1])", false, "tune", 0.0f },
        { R"(["tune"])", false, "tune", 0.0f },
        { R"([])", false, "tune", 0.0f },
        { R"(["tune", 3, "extra"])", true, "tune", 3.0f },
    };

    for (const auto& c : cases)
    {
        // Resets to preset 0 with sound off before every case, so each expected value is measured
        // from the same start and no case can leak a changed parameter into the next.
        onMessageThread ([] { processor().applyPreset (0); processor().setParameterPlain ("sound", 0.0); });
        const auto answer = call ("bwSetParam", c.args);
        ASSERT_TRUE (answer.has_value()) << c.args;
        // Compares the JSON text of the answer, so a refused call must answer exactly false and
        // not an empty value.
        EXPECT_EQ (toJson (*answer), c.answer ? "true" : "false") << c.args;
        EXPECT_FLOAT_EQ (plainValue (processor(), c.id), c.expected) << c.args;
    }
}

TEST_F (BridgeTest, SetParamPresetAppliesTheRow)
{
    // The preset value is clamped to 0..5 and its fraction dropped: 2.9 selects 2, -0.5 selects 0,
    // and 9 and 1e300 both select 5.
    const std::pair<const char*, int> cases[] = { { "2.9", 2 }, { "9", 5 }, { "-0.5", 0 }, { "1e300", 5 }, { "4", 4 } };

    for (const auto& [value, preset] : cases)
    {
        // Starting from preset 1 with tune moved off its row value means a pass proves that the
        // selected row overwrote every sound parameter.
        onMessageThread ([] { processor().applyPreset (1); processor().setParameterPlain ("tune", 5.0); });
        const auto answer = call ("bwSetParam", juce::String ("[\"preset\", ") + value + "]");
        ASSERT_TRUE (answer.has_value());
        EXPECT_TRUE ((bool) *answer) << value;
        EXPECT_EQ ((int) plainValue (processor(), "preset"), preset) << value;

        // Each sound parameter must equal its column in the chosen row of bw::presetTable, so the
        // preset is applied and not only stored.
        for (size_t i = 0; i < bw::soundParams.size(); ++i)
            EXPECT_FLOAT_EQ (plainValue (processor(), bw::soundParams[i].id), bw::presetTable[(size_t) preset][i]) << value;
    }
}

TEST_F (BridgeTest, SetParamMovesTheHostParameter)
{
    // Acts as the host side by recording every parameter-change notification the processor sends,
    // with its index and normalised value.
    struct HostSide final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> changes;
    } host;

    // The listener is attached only around the one call, so any change made outside it is not
    // counted.
    onMessageThread ([&] { processor().addListener (&host); });
    const auto answer = call ("bwSetParam", R"(["drive", 150])");
    onMessageThread ([&] { processor().removeListener (&host); });

    ASSERT_TRUE (answer.has_value());
    auto* drive = processor().parameters.getParameter ("drive");
    // Exactly one notification for drive's index, at normalised 1.0: 150 lands at the top of
    // drive's range, and the host is told once.
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].first, drive->getParameterIndex());
    EXPECT_FLOAT_EQ (host.changes[0].second, 1.0f);
}

TEST_F (BridgeTest, QueriesAnswerNewObjects)
{
    onMessageThread ([] { processor().setParameterPlain ("sound", 1.0); });
    const auto params = call ("bwGetParams");
    ASSERT_TRUE (params.has_value());
    // Compares the raw answer text, so key order and number formatting matter: glide 80 and decay
    // 1.2 appear as float values widened to double, for example 80.00000762939453.
    EXPECT_EQ (session->page().lastAnswerText(), R"({"tune":0,"glide":80.00000762939453,"decay":1.200000047683716,)"
                                                 R"("punch":35,"drive":0,"tone":8000,"sub":15.000000953674316,"preset":0,"sound":1})");

    const auto position = call ("bwGetPos", R"([1, 2])");
    ASSERT_TRUE (position.has_value());
    // The position answer is checked in full even though stray arguments are passed.
    EXPECT_EQ (session->page().lastAnswerText(), R"({"tick":0,"playing":false,"host":false,"bpm":0})");

    const auto hostName = call ("bwHostName");
    ASSERT_TRUE (hostName.has_value());
    EXPECT_EQ (hostName->toString(), "Unknown");

    const auto state = call ("bwGetState");
    ASSERT_TRUE (state.has_value());
    // Only the start is compared: with no pattern or ui text stored, both are empty strings ahead
    // of the params object.
    EXPECT_TRUE (session->page().lastAnswerText().startsWith (R"({"ui":"","pattern":"","params":{"tune":0,)"));
}

TEST_F (BridgeTest, PatternAndUiStateAreStoredOrRefused)
{
    const auto pattern = engine_test::patternMessage ({ { 0, 240, 36, 100, 0 } });
    const auto patternArg = argsOf (pattern);

    struct Case
    {
        const char* name;
        juce::String args;
        bool answer;
    };

    // The calls run in order against one processor, so the texts stored at the end show which
    // calls were accepted. Only the valid pattern and the object with v 1 are kept. A version-2
    // pattern, a non-string argument, text that is not JSON, an array, truncated JSON and a text
    // of over 65536 characters are all refused and leave the stored texts unchanged.
    const Case cases[] = {
        { "bwSetPattern", "[]", false },
        { "bwSetPattern", R"(["{\"v\": 2}"])", false },
        { "bwSetPattern", R"([17])", false },
        { "bwSetPattern", patternArg, true },
        { "bwSetPattern", R"(["not json"])", false },
        { "bwSetState", "[]", false },
        { "bwSetState", R"(["[1, 2]"])", false },
        { "bwSetState", R"(["{\"v\":1,\"style\":\"drill\"}"])", true },
        { "bwSetState", R"(["{\"v\":1, trailing"])", false },
        { "bwSetState", "[\"{\\\"x\\\":\\\"" + juce::String::repeatedString ("a", 65536) + "\\\"}\"]", false },
    };

    for (const auto& c : cases)
    {
        const auto answer = call (c.name, c.args);
        ASSERT_TRUE (answer.has_value()) << c.name << " " << c.args.substring (0, 60);
        EXPECT_EQ (toJson (*answer), c.answer ? "true" : "false") << c.name << " " << c.args.substring (0, 60);
    }

    // The accepted texts are stored byte for byte, and bwGetState returns them as the same
    // strings.
    EXPECT_EQ (processor().getPatternJson(), pattern);
    EXPECT_EQ (processor().getUiJson(), R"({"v":1,"style":"drill"})");

    const auto state = call ("bwGetState");
    ASSERT_TRUE (state.has_value());
    EXPECT_EQ ((*state)["pattern"].toString(), pattern);
    EXPECT_EQ ((*state)["ui"].toString(), R"({"v":1,"style":"drill"})");
}

TEST_F (BridgeTest, StoredPatternPlaysToTheHostTransportAsMidi)
{
    const auto pattern = engine_test::patternMessage ({ { 0, 240, 41, 99, 0 }, { 960, 240, 43, 88, 0 } }, 1, 120.0);
    const auto answer = call ("bwSetPattern", argsOf (pattern));
    ASSERT_TRUE (answer.has_value() && (bool) *answer);

    harness->host.playAt (0.0, 120.0);
    std::vector<engine_test::MidiRecord> noteOns;

    for (int block = 0; block < 120; ++block)   // about 1.4 s at 120 BPM: past the second note on beat 3
    {
        // Sets the host position in quarter notes: a 512-sample block at 44100 Hz lasts 512/44100
        // s, and 120 BPM is two quarters per second. Block 86 is at about 1.997 and block 87 at
        // about 2.02, so the third beat (ppq 2) falls inside the loop.
        harness->host.ppq = block * 512.0 / 44100.0 * 2.0;

        for (const auto& record : harness->run (512).midi)
            if (record.isNoteOn())
                noteOns.push_back (record);
    }

    harness->host.stop();
    harness->run (512);

    // Exactly two note-ons across all 120 blocks, so neither note is triggered again while the
    // position moves through the bar.
    ASSERT_EQ (noteOns.size(), 2u);
    // 0x90 is a note-on on channel 1, and its data bytes carry the pattern's note and velocity
    // unchanged.
    EXPECT_EQ (noteOns[0].bytes, (std::vector<int> { 0x90, 41, 99 }));
    EXPECT_EQ (noteOns[1].bytes, (std::vector<int> { 0x90, 43, 88 }));
}

TEST_F (BridgeTest, TransportStartsRestartsAndStopsTheOwnTransport)
{
    // With the host stopped, only the processor's own transport can move uiTick.
    harness->host.stop();
    ASSERT_TRUE (call ("bwSetPattern", argsOf (engine_test::patternMessage ({ { 0, 240, 36, 100, 0 } }))).has_value());

    const auto start = call ("bwTransport", "[true]");
    ASSERT_TRUE (start.has_value());
    EXPECT_TRUE ((bool) *start);

    for (int i = 0; i < 20; ++i)
        harness->run (512);

    EXPECT_TRUE (processor().uiPlaying.load());
    const auto advanced = processor().uiTick.load();
    EXPECT_GT (advanced, 100.0);

    // A second start while playing restarts: after one more block the tick is below a quarter of
    // the value it had reached.
    ASSERT_TRUE (call ("bwTransport", "[true]").has_value());
    harness->run (512);
    EXPECT_LT (processor().uiTick.load(), advanced / 4.0);

    // bwTransport with no argument stops, and the stop shows after the next block.
    const auto stop = call ("bwTransport");
    ASSERT_TRUE (stop.has_value());
    EXPECT_TRUE ((bool) *stop);
    harness->run (512);
    EXPECT_FALSE (processor().uiPlaying.load());
}

TEST_F (BridgeTest, GetStateAnswersTheRestoredTexts)
{
    juce::MemoryBlock chunk;
    const auto pattern = engine_test::patternMessage ({ { 480, 120, 38, 90, 1 } }, 2, 150.0);

    // The chunk comes from a separate processor that is built, saved and destroyed inside one
    // message-thread call, so bwGetState can only report what setStateInformation restored.
    onMessageThread ([&] {
        BoomwrightProcessor saved;
        saved.setPattern (pattern);
        saved.setUiState (R"({"v":1,"style":"plugg","seed":7})");
        saved.setParameterPlain ("tune", -3.0);
        saved.getStateInformation (chunk);
        processor().setStateInformation (chunk.getData(), (int) chunk.getSize());
    });

    const auto state = call ("bwGetState");
    ASSERT_TRUE (state.has_value());
    EXPECT_EQ ((*state)["pattern"].toString(), pattern);
    EXPECT_EQ ((*state)["ui"].toString(), R"({"v":1,"style":"plugg","seed":7})");
    EXPECT_DOUBLE_EQ ((double) (*state)["params"]["tune"], -3.0);
}

TEST_F (BridgeTest, OpenUrlOpensOnlyHttpsAndNeverThroughTheShell)
{
    // A stand-in for the desktop's opener records what the framework hands it.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("bw-opener-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ASSERT_TRUE (folder.createDirectory());
    const auto log = folder.getChildFile ("opened.txt");
    const auto marker = folder.getChildFile ("injected");
    const auto opener = folder.getChildFile ("xdg-open");
    // Prepending this folder to PATH makes the xdg-open script found first. The script appends its
    // first argument, quoted as "$1", as one line of the log, so each URL the framework hands over
    // is recorded exactly as passed.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.getFullPathName() + "'\n", false, false, "\n");
    ASSERT_TRUE (opener.setExecutePermission (true));
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    // Each refused URL is still answered true: plain http, a scheme in upper case, a leading
    // space, other schemes and an empty call open nothing, so refusal shows only in the log, which
    // must end with exactly two lines.
    for (const auto* refused : { R"(["http://example.com"])", R"(["HTTPS://example.com"])", R"(["ftp://x"])", "[]",
                                 R"x(["javascript:alert(1)"])x", R"([" https://example.com"])" })
    {
        const auto answer = call ("bwOpenUrl", refused);
        ASSERT_TRUE (answer.has_value()) << refused;
        EXPECT_TRUE ((bool) *answer) << refused;
    }

    // The URL holds $(...), backticks and a double quote, and each of them would create the marker
    // file if a shell evaluated the text.
    const auto hostile = "https://example.com/a$(touch " + marker.getFullPathName() + ")`touch " + marker.getFullPathName() + "`\"b";
    // Only the first argument is opened, so these two calls produce exactly two log lines: the
    // page URL and the second call's URL.
    ASSERT_TRUE (call ("bwOpenUrl", argsOf ("https://example.com/page?x=1&y=2", hostile)).has_value());
    ASSERT_TRUE (call ("bwOpenUrl", argsOf (hostile)).has_value());

    const bool bothOpened = editor_test::eventually ([&] { return juce::StringArray::fromLines (log.loadFileAsString().trim()).size() == 2; });
    // The pause lets any further opener finish writing before PATH is restored and the log is
    // read.
    editor_test::pause (300);
    setenv ("PATH", oldPath.toRawUTF8(), 1);

    ASSERT_TRUE (bothOpened) << log.loadFileAsString();
    // The openers run side by side: their order in the log is not the order of the calls.
    auto opened = juce::StringArray::fromLines (log.loadFileAsString().trim());
    opened.sort (false);
    // The $ reaches the opener as %24 and spaces as %20, and no $, backtick, quote or space
    // remains in the URL.
    EXPECT_TRUE (opened[0].startsWith ("https://example.com/a%24(touch%20")) << opened[0];
    EXPECT_FALSE (opened[0].containsAnyOf ("$`\" ")) << opened[0];
    EXPECT_EQ (opened[1], "https://example.com/page?x=1&y=2");
    // No marker file means none of the substitutions was run.
    EXPECT_FALSE (marker.exists());
    folder.deleteRecursively();
}

TEST_F (BridgeTest, FileRequestsWithMissingOrBadDataDoNothing)
{
    const auto dragFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Boomwright");
    const auto name = "bridge-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".mid";

    struct Case
    {
        const char* function;
        juce::String args;
        const char* answer;
    };

    // Each call gets a unique .mid name with missing, empty or malformed data. bwStartDrag still
    // answers true, and bwSaveFile answers the empty string.
    const Case cases[] = {
        { "bwStartDrag", "[\"" + name + "\"]", "true" },
        { "bwStartDrag", "[\"" + name + "\", \"\"]", "true" },
        { "bwStartDrag", "[\"" + name + "\", \"TVRoZA=\"]", "true" },
        { "bwStartDrag", "[\"" + name + "\", \"TVRo ZA==\"]", "true" },
        { "bwSaveFile", "[\"" + name + "\"]", "\"\"" },
        { "bwSaveFile", "[\"" + name + "\", \"\"]", "\"\"" },
        { "bwSaveFile", "[\"" + name + "\", \"TVRoZA=\"]", "\"\"" },
        { "bwSaveFile", "[\"" + name + "\", \"@@@@\"]", "\"\"" },
    };

    for (const auto& c : cases)
    {
        const auto answer = call (c.function, c.args);
        ASSERT_TRUE (answer.has_value()) << c.function << c.args;
        EXPECT_EQ (toJson (*answer), c.answer) << c.function << c.args;
        EXPECT_FALSE (dragFolder.getChildFile (name).exists()) << c.function << c.args;
        // Scans every desktop component on the message thread for a framework-drawn
        // FileChooserDialogBox, so a dialog opened by any case fails that case.
        EXPECT_FALSE (editor_test::onMessageThreadResult ([] {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
                    return true;
            return false;
        })) << "a dialog opened for " << c.function << c.args;
    }
}
} // namespace
