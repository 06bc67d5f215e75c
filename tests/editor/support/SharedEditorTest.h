#pragma once

#include "EditorSession.h"
#include "EditorTestApp.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace editor_test
{
/** A test suite that shares one processor and one open editor with its page loaded (opening and closing a
    web view takes seconds). Each test starts from the default preset. */
class SharedEditorTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        harness = std::make_unique<engine_test::ProcessorHarness>();
        session = std::make_unique<EditorSession> (harness->processor);
        pageReady = session->waitForPage();
    }

    static void TearDownTestSuite()
    {
        session = nullptr;
        harness = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE (pageReady) << "the page did not load in the web view";
        onMessageThread ([] { processor().applyPreset (0); });
    }

    static BoomwrightProcessor& processor() { return harness->processor; }

    static std::optional<juce::var> call (const juce::String& name, const juce::String& args = "[]")
    {
        return session->page().call (name, args);
    }

    /** A JSON list of the given values, as the page passes arguments. */
    template <typename... Values>
    static juce::String argsOf (const Values&... values)
    {
        juce::Array<juce::var> list;
        (list.add (juce::var (values)), ...);
        return juce::JSON::toString (juce::var (list), true);
    }

    static juce::String toJson (const juce::var& value) { return juce::JSON::toString (value, true, 15); }

    static inline std::unique_ptr<engine_test::ProcessorHarness> harness;
    static inline std::unique_ptr<EditorSession> session;
    static inline bool pageReady = false;
};
} // namespace editor_test
