// Where the page's own settings live on Linux: WebKitGTK keeps local storage in a folder named after the web
// view's helper process. The in-process editor proves by script that a setting outlives its window; the
// deliverables' helpers must use that same one folder.
#include "EditorSession.h"
#include "EditorTestApp.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace editor_test;

juce::StringArray childNames (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
        names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}

/** Runs the standalone application for a while in a process group of its own. */
void runStandaloneFor (int milliseconds)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("BOOMWRIGHT_STANDALONE", {}).toStdString();
    const auto pid = fork();

    if (pid == 0)
    {
        setsid();
        execl (path.c_str(), path.c_str(), (char*) nullptr);
        _exit (127);
    }

    pause (milliseconds);
    kill (pid, SIGINT);

    for (int i = 0; i < 50 && waitpid (pid, nullptr, WNOHANG) == 0; ++i)
        pause (100);

    kill (-pid, SIGKILL);
    waitpid (pid, nullptr, WNOHANG);
}

TEST (Storage, PageSettingsOutliveTheWindowInOneFolderForBothDeliverables)
{
    // A home of its own (this group runs in a process of its own, before any web view starts).
    const auto home = juce::File::createTempFile ("-home");
    ASSERT_TRUE (home.createDirectory());
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    engine_test::ProcessorHarness harness;
    const auto setting = juce::String ("{\"v\":1,\"auto\":false,\"snoozed\":") + juce::String (juce::Time::currentTimeMillis()) + "}";

    {
        EditorSession session (harness.processor);
        ASSERT_TRUE (session.waitForPage());
        const auto stored = session.page().evaluate ("localStorage.setItem('boomwright-update', '" + setting + "'); true");
        ASSERT_TRUE (stored.has_value() && (bool) *stored);
    }

    {
        EditorSession reopened (harness.processor);
        ASSERT_TRUE (reopened.waitForPage());
        const auto read = reopened.page().evaluate ("localStorage.getItem('boomwright-update')");
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->toString(), setting);
    }

    const auto share = home.getChildFile (".local/share");
    EXPECT_TRUE (share.getChildFile ("Boomwright/localstorage/juce_juce.backend_0.localstorage").existsAsFile());

    // The plug-in's window, as JUCE's VST3 hosting opens it.
    auto* instance = onMessageThreadResult ([&]() -> juce::AudioPluginInstance* {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::SystemStats::getEnvironmentVariable ("BOOMWRIGHT_VST3", {}));
        juce::String error;
        return found.isEmpty() ? nullptr : format.createInstanceFromDescription (*found[0], 48000.0, 512, error).release();
    });
    ASSERT_NE (instance, nullptr);
    atShutdown ([instance] { delete instance; });

    auto* editor = onMessageThreadResult ([&] {
        auto* created = instance->createEditorIfNeeded();
        created->addToDesktop (0);
        created->setVisible (true);
        return created;
    });
    pause (4000);
    onMessageThread ([&] { instance->editorBeingDeleted (editor); delete editor; });

    runStandaloneFor (4000);

    EXPECT_EQ (childNames (share).joinIntoString (","), "Boomwright");
    EXPECT_FALSE (childNames (home.getChildFile (".cache")).joinIntoString (",").contains ("subprocess"));

    pause (2000);
    home.deleteRecursively();
}
} // namespace
