// The editor's life as hosts lead it: opened and closed again and again, before the processor is prepared,
// resized to its limits, closed with a dialog open or while the page still loads.
#include "Dialogs.h"
#include "EditorSession.h"
#include "EditorTestApp.h"
#include "ProcessorHarness.h"
#include "ScreenGrab.h"

#include <gtest/gtest.h>

namespace
{
using namespace editor_test;

TEST (Lifecycle, OpensAndClosesAgainAndAgain)
{
    engine_test::ProcessorHarness harness;

    for (int cycle = 0; cycle < 5; ++cycle)
    {
        EditorSession session (harness.processor);
        ASSERT_TRUE (session.waitForPage()) << "cycle " << cycle;
        const auto answer = session.page().call ("bwGetParams");
        ASSERT_TRUE (answer.has_value()) << "cycle " << cycle;
        EXPECT_EQ (onMessageThreadResult ([&] { return harness.processor.getActiveEditor() != nullptr; }), true);
    }

    EXPECT_EQ (onMessageThreadResult ([&] { return harness.processor.getActiveEditor() == nullptr; }), true);
}

TEST (Lifecycle, ClosesWhileThePageIsStillLoading)
{
    engine_test::ProcessorHarness harness;

    for (const int openForMs : { 0, 30, 250 })
    {
        EditorSession session (harness.processor);
        pause (openForMs);
        session.close();
    }

    // Deleted in the very message that created it.
    onMessageThread ([&] {
        auto* editor = harness.processor.createEditorIfNeeded();
        harness.processor.editorBeingDeleted (editor);
        delete editor;
    });
    pause (100);
}

TEST (Lifecycle, OpensBeforeTheProcessorIsPrepared)
{
    std::unique_ptr<BoomwrightProcessor> processor;
    onMessageThread ([&] { processor = std::make_unique<BoomwrightProcessor>(); });

    {
        EditorSession session (*processor);
        ASSERT_TRUE (session.waitForPage());

        const auto position = session.page().call ("bwGetPos");
        ASSERT_TRUE (position.has_value());
        EXPECT_EQ (juce::JSON::toString (*position, true), R"({"tick": 0.0, "playing": false, "host": false, "bpm": 0.0})");

        const auto state = session.page().call ("bwGetState");
        ASSERT_TRUE (state.has_value());
        EXPECT_EQ ((*state)["ui"].toString(), "");
        EXPECT_EQ ((*state)["pattern"].toString(), "");
        EXPECT_EQ (juce::JSON::toString ((*state)["params"], true, 15), juce::JSON::toString (processor->paramsObject(), true, 15));
    }

    onMessageThread ([&] { processor = nullptr; });
}

TEST (Lifecycle, ResizesOnlyWithinItsLimitsAndTheWebViewFollows)
{
    engine_test::ProcessorHarness harness;
    EditorSession session (harness.processor, { 0, 0 });

    const auto initial = onMessageThreadResult ([&] { return session.editor().getBounds().withZeroOrigin(); });
    EXPECT_EQ (initial, juce::Rectangle<int> (980, 820));
    saveScreenshot (grabScreen (session.screenArea()), "editor-start");
    ASSERT_TRUE (session.waitForPage());
    pause (300);
    saveScreenshot (grabScreen (session.screenArea()), "editor-loaded");

    const std::pair<juce::Rectangle<int>, juce::Rectangle<int>> cases[] = {
        { { 100, 100 }, { 640, 520 } },
        { { 640, 520 }, { 640, 520 } },
        { { 5000, 5000 }, { 2400, 1800 } },
        { { 1200, 600 }, { 1200, 600 } },
    };

    for (const auto& [asked, expected] : cases)
    {
        const auto [editorBounds, webBounds] = onMessageThreadResult ([&, asked = asked] {
            session.editor().setBoundsConstrained (asked.withPosition (session.editor().getPosition()));
            return std::pair { session.editor().getLocalBounds(), session.webView().getBounds() };
        });

        EXPECT_EQ (editorBounds, expected) << asked.toString();
        EXPECT_EQ (webBounds, expected) << asked.toString();
        pause (400);
        saveScreenshot (grabScreen (session.screenArea().getIntersection ({ 0, 0, 4000, 4000 })),
                        "editor-" + juce::String (expected.getWidth()) + "x" + juce::String (expected.getHeight()));
    }

    EXPECT_TRUE (session.page().call ("bwGetPos").has_value());
}

TEST (Lifecycle, ClosingTheWindowClosesItsDialog)
{
    engine_test::ProcessorHarness harness;

    for (const auto* function : { "bwPickMidi", "bwSaveFile" })
    {
        EditorSession session (harness.processor);
        ASSERT_TRUE (session.waitForPage());
        session.page().startCall (function, R"(["x.mid", "TVRoZA=="])");
        ASSERT_TRUE (waitForFileDialogs (1)) << function;
        session.close();
        EXPECT_TRUE (waitForFileDialogs (0)) << function;
    }

    EXPECT_EQ (countFileDialogs(), 0);
}

TEST (Lifecycle, ClosesWithCallsStillInFlight)
{
    engine_test::ProcessorHarness harness;
    EditorSession session (harness.processor);
    ASSERT_TRUE (session.waitForPage());

    for (int i = 0; i < 20; ++i)
        session.page().startCall (i % 2 == 0 ? "bwGetState" : "bwSetParam", R"(["tune", 1])");

    session.page().evaluate ("for (let i = 0; i < 50; i++) window.__bwProbe.call('bwGetParams', []); true");
    session.close();
    pause (200);
}
} // namespace
