// The editor's life as hosts lead it: opened and closed again and again, before the processor is prepared,
// resized to its limits, closed with a dialog open or while the page still loads.
#include "Dialogs.h"
#include "EditorSession.h"
#include "EditorTestApp.h"
#include "ProcessorHarness.h"
#include "ScreenGrab.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
using namespace editor_test;

TEST (Lifecycle, OpensAndClosesAgainAndAgain)
{
    engine_test::ProcessorHarness harness;

    for (int cycle = 0; cycle < 5; ++cycle)
    {
        // The session lives for one pass of the loop only, so each cycle opens a new editor and
        // closes it at the end of the pass.
        EditorSession session (harness.processor);
        ASSERT_TRUE (session.waitForPage()) << "cycle " << cycle;
        const auto answer = session.page().call ("bwGetParams");
        ASSERT_TRUE (answer.has_value()) << "cycle " << cycle;
        EXPECT_EQ (onMessageThreadResult ([&] { return harness.processor.getActiveEditor() != nullptr; }), true);
    }

    // Once the last session is gone, the processor must hold no active editor.
    EXPECT_EQ (onMessageThreadResult ([&] { return harness.processor.getActiveEditor() == nullptr; }), true);
}

TEST (Lifecycle, ClosesWhileThePageIsStillLoading)
{
    engine_test::ProcessorHarness harness;

    // Each session is closed after 0, 30 and 250 ms without waiting for its page.
    for (const int openForMs : { 0, 30, 250 })
    {
        EditorSession session (harness.processor);
        pause (openForMs);
        session.close();
    }

    // Deleted in the very message that created it.
    onMessageThread ([&] {
        // The processor is told before the delete so that it drops its active-editor pointer
        // first.
        auto* editor = harness.processor.createEditorIfNeeded();
        harness.processor.editorBeingDeleted (editor);
        delete editor;
    });
    // The pause gives anything the short-lived editor left queued time to run after it is gone;
    // the test passes if nothing fails.
    pause (100);
}

TEST (Lifecycle, OpensBeforeTheProcessorIsPrepared)
{
    // The processor is made and destroyed on the message thread and is never prepared to play.
    std::unique_ptr<BoomwrightProcessor> processor;
    onMessageThread ([&] { processor = std::make_unique<BoomwrightProcessor>(); });

    {
        EditorSession session (*processor);
        ASSERT_TRUE (session.waitForPage());

        const auto position = session.page().call ("bwGetPos");
        ASSERT_TRUE (position.has_value());
        // An unprepared processor reports tick 0, stopped, no host and bpm 0.
        EXPECT_EQ (session.page().lastAnswerText(), R"({"tick":0,"playing":false,"host":false,"bpm":0})");

        const auto state = session.page().call ("bwGetState");
        ASSERT_TRUE (state.has_value());
        // No ui or pattern is stored yet. The parameter defaults are checked as the exact text
        // that ends the answer.
        EXPECT_EQ ((*state)["ui"].toString(), "");
        EXPECT_EQ ((*state)["pattern"].toString(), "");
        EXPECT_TRUE (session.page().lastAnswerText().endsWith (R"("punch":35,"drive":0,"tone":8000,"sub":15.000000953674316,"preset":0,"sound":1}})"))
            << session.page().lastAnswerText();
    }

    onMessageThread ([&] { processor = nullptr; });
}

TEST (Lifecycle, ResizesOnlyWithinItsLimitsAndTheWebViewFollows)
{
    engine_test::ProcessorHarness harness;
    EditorSession session (harness.processor, { 0, 0 });

    const auto initial = onMessageThreadResult ([&] { return session.editor().getBounds().withZeroOrigin(); });
    // The editor opens at 980 by 820.
    EXPECT_EQ (initial, juce::Rectangle<int> (980, 820));
    ASSERT_TRUE (session.waitForPage());
    pause (300);
    saveScreenshot (grabScreen (session.screenArea()), "editor-loaded");

    // Sizes below 640 by 520 are raised to it, sizes above 2400 by 1800 are lowered to it, and
    // sizes in between are kept.
    const std::pair<juce::Rectangle<int>, juce::Rectangle<int>> cases[] = {
        { { 100, 100 }, { 640, 520 } },
        { { 640, 520 }, { 640, 520 } },
        { { 5000, 5000 }, { 2400, 1800 } },
        { { 1200, 600 }, { 1200, 600 } },
    };

    for (const auto& [asked, expected] : cases)
    {
        const auto [editorBounds, webBounds] = onMessageThreadResult ([&, asked = asked] {
            // The editor keeps its position, so only the asked size goes through its constraints.
            session.editor().setBoundsConstrained (asked.withPosition (session.editor().getPosition()));
            // Both bounds are read in the same message as the resize, so the web view must already
            // match when setBoundsConstrained returns.
            return std::pair { session.editor().getLocalBounds(), session.webView().getBounds() };
        });

        EXPECT_EQ (editorBounds, expected) << asked.toString();
        EXPECT_EQ (webBounds, expected) << asked.toString();
        pause (400);
        saveScreenshot (grabScreen (session.screenArea()),
                        "editor-" + juce::String (expected.getWidth()) + "x" + juce::String (expected.getHeight()));
    }

    // The page must still answer after all the resizes.
    EXPECT_TRUE (session.page().call ("bwGetPos").has_value());
}

TEST (Lifecycle, ClosingTheWindowClosesItsDialog)
{
    engine_test::ProcessorHarness harness;

    for (const auto* function : { "bwPickMidi", "bwSaveFile" })
    {
        EditorSession session (harness.processor);
        ASSERT_TRUE (session.waitForPage());
        // Both functions open a file dialog. The arguments are a file name and base64 data, and
        // bwPickMidi is given them too.
        session.page().startCall (function, R"(["x.mid", "TVRoZA=="])");
        ASSERT_TRUE (waitForFileDialogs (1)) << function;
        session.close();
        // Closing the session must close its open dialog as well.
        EXPECT_TRUE (waitForFileDialogs (0)) << function;
    }

    EXPECT_EQ (countFileDialogs(), 0);
}

TEST (Lifecycle, ClosesWithCallsStillInFlight)
{
    engine_test::ProcessorHarness harness;
    EditorSession session (harness.processor);
    ASSERT_TRUE (session.waitForPage());

    // Twenty calls are started without waiting, alternating between reads and parameter writes.
    // The page then starts fifty more, and the session closes at once. Their answers come back to
    // an editor that is already gone, and the test passes if nothing fails.
    for (int i = 0; i < 20; ++i)
        session.page().startCall (i % 2 == 0 ? "bwGetState" : "bwSetParam", R"(["tune", 1])");

    session.page().evaluate ("for (let i = 0; i < 50; i++) window.__bwProbe.call('bwGetParams', []); true");
    session.close();
    pause (200);
}
} // namespace

namespace
{
using namespace editor_test;

/** True when the image shows light text on the dark background: the placeholder or the help text. */
bool showsText (const juce::Image& image)
{
    // More than 90% of the pixels must be the background colour and a small share must be the text
    // colour, so a blank dark image does not count.
    return shareOfColour (image, juce::Colour (0xff101216)) > 0.9 && shareOfColour (image, juce::Colour (0xffc9ced6)) > 0.00002;
}

TEST (Watchdog, ShowsTheHelpTextWhenThePageNeverLoads)
{
    engine_test::ProcessorHarness harness;

    // The web view's helper process finds no display it can use, as when the runtime cannot start. What the
    // helper prints as it gives up (the framework's leak reports among it) goes nowhere.
    const auto backend = juce::SystemStats::getEnvironmentVariable ("GDK_BACKEND", {});
    // Forcing this backend keeps the web view's helper from finding a usable display.
    setenv ("GDK_BACKEND", "wayland", 1);
    // Standard error is saved, sent to /dev/null while the session is built, and then restored.
    // The descriptors used for this are closed again.
    const int savedStderr = dup (STDERR_FILENO);
    const int nowhere = open ("/dev/null", O_WRONLY);
    dup2 (nowhere, STDERR_FILENO);
    EditorSession session (harness.processor, { 0, 0 });
    dup2 (savedStderr, STDERR_FILENO);
    close (nowhere);
    close (savedStderr);
    // An empty saved value means the variable was unset, so it is removed rather than set.
    backend.isEmpty() ? unsetenv ("GDK_BACKEND") : setenv ("GDK_BACKEND", backend.toRawUTF8(), 1);

    juce::Image placeholder;
    // The placeholder must show within 5 s.
    eventually ([&] { return showsText (placeholder = grabScreen (session.screenArea())); }, 5000);
    saveScreenshot (placeholder, "editor-placeholder");
    EXPECT_TRUE (showsText (placeholder)) << shareOfColour (placeholder, juce::Colour (0xff101216)) << " "
                                          << shareOfColour (placeholder, juce::Colour (0xffc9ced6));
    // The watchdog has not yet given up while the placeholder shows.
    EXPECT_FALSE (onMessageThreadResult ([&] { return session.webView().windowFailed; }));

    // Within 12 s the watchdog must mark the window as failed.
    ASSERT_TRUE (eventually ([&] { return session.webView().windowFailed; }, 12000));
    const auto [loaded, ticks] = onMessageThreadResult ([&] {
        return std::pair { session.webView().pageLoaded, session.webView().ticksWaiting };
    });
    EXPECT_FALSE (loaded);
    // It gives up after exactly pageLoadTimeoutTicks of waiting, with the page never loaded.
    EXPECT_EQ (ticks, BoomwrightEditor::pageLoadTimeoutTicks);

    juce::Image help;
    eventually ([&] {
        help = grabScreen (session.screenArea());
        // The help text must still show text but differ from the placeholder in at least 0.1% of
        // the pixels.
        return showsText (help) && shareOfEqualPixels (help, placeholder) < 0.999;
    }, 5000);
    saveScreenshot (help, "editor-help-text");
    EXPECT_TRUE (showsText (help));
    EXPECT_LT (shareOfEqualPixels (help, placeholder), 0.999);
    // Once it has failed, the count of ticks waited no longer grows.
    EXPECT_EQ (onMessageThreadResult ([&] { return session.webView().ticksWaiting; }), BoomwrightEditor::pageLoadTimeoutTicks);
}
} // namespace
