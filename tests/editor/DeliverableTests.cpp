// The page in both deliverables' real web views, proved by what the screen shows: the built VST3 loaded
// by JUCE's VST3 hosting with its editor in a window, and the built standalone application. The reference
// is the same page in an editor of this program, whose load its own script confirms.
#include "EditorSession.h"
#include "EditorTestApp.h"
#include "ProcessorHarness.h"
#include "ScreenGrab.h"
#include "StandaloneProcess.h"

#include <gtest/gtest.h>

namespace
{
using namespace editor_test;

constexpr double matchingShare = 0.995;

/** The loaded page as an editor of this program shows it, its script confirmed running. */
const juce::Image& referencePage()
{
    static const juce::Image reference = [] {
        engine_test::ProcessorHarness harness;
        EditorSession session (harness.processor, { 0, 0 });

        if (! session.waitForPage())
            return juce::Image();

        pause (500);
        auto image = grabScreen (session.screenArea());
        saveScreenshot (image, "reference-page");
        return image;
    }();

    return reference;
}

/** False while a window is still black, before its first paint. */
bool showsSomething (const juce::Image& image)
{
    return shareOfColour (image, juce::Colours::black) < 0.5;
}

TEST (Deliverables, Vst3EditorShowsThePage)
{
    const auto& reference = referencePage();
    ASSERT_TRUE (reference.isValid()) << "the page did not load in this program's own editor";

    const auto bundle = juce::SystemStats::getEnvironmentVariable ("BOOMWRIGHT_VST3", {});
    auto* instance = onMessageThreadResult ([&]() -> juce::AudioPluginInstance* {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle);

        if (found.isEmpty())
            return nullptr;

        juce::String error;
        return format.createInstanceFromDescription (*found[0], 48000.0, 512, error).release();
    });
    ASSERT_NE (instance, nullptr) << bundle;
    atShutdown ([instance] { delete instance; });

    auto* editor = onMessageThreadResult ([&] {
        auto* created = instance->createEditorIfNeeded();

        if (created != nullptr)
        {
            created->setTopLeftPosition (0, 0);
            created->addToDesktop (0);
            created->setVisible (true);
        }

        return created;
    });
    ASSERT_NE (editor, nullptr);

    const auto area = [&] { return onMessageThreadResult ([&] { return editor->getScreenBounds(); }); };
    EXPECT_EQ (area().getWidth(), 980);
    EXPECT_EQ (area().getHeight(), 820);
    saveScreenshot (grabUntil (area, showsSomething, 3000), "vst3-start");

    const auto shown = grabUntil (area, [&] (const juce::Image& image) { return shareOfEqualPixels (image, reference) >= matchingShare; });
    saveScreenshot (shown, "vst3-loaded");
    EXPECT_GE (shareOfEqualPixels (shown, reference), matchingShare);

    onMessageThread ([&] { instance->editorBeingDeleted (editor); delete editor; });
    pause (300);
}

TEST (Deliverables, StandaloneShowsThePage)
{
    const auto& reference = referencePage();
    ASSERT_TRUE (reference.isValid()) << "the page did not load in this program's own editor";

    StandaloneProcess app (juce::SystemStats::getEnvironmentVariable ("BOOMWRIGHT_STANDALONE", {}));
    ASSERT_TRUE (app.started());

    const auto window = app.waitForWindow();
    ASSERT_TRUE (window.has_value());
    const auto& windowArea = *window;
    saveScreenshot (grabUntil (windowArea, showsSomething, 3000), "standalone-start");

    // The editor sits below the window's title bar.
    const auto shown = grabUntil (windowArea,
                                  [&] (const juce::Image& image) { return bestMatchWithin (image, reference, 80) >= matchingShare; });
    saveScreenshot (shown, "standalone-loaded");
    EXPECT_GE (bestMatchWithin (shown, reference, 80), matchingShare);
}
} // namespace
