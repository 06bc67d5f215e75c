#pragma once

#include <juce_core/juce_core.h>

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace editor_test
{
/** The built standalone application, started in a process group of its own with a fresh home folder.
    Going away, it asks the application to quit, then ends the whole group. */
class StandaloneProcess
{
public:
    explicit StandaloneProcess (const juce::String& executable);
    ~StandaloneProcess();

    bool started() const { return pid > 0; }

    /** Quits with SIGINT, as a clean quit; the exit status, or -1 when it does not end within ten seconds. */
    int quit();

    /** Waits up to 20 s for the application's window "Boomwright", then gives a function that answers its
        screen area (the last one found while the window cannot be found); nothing when it never appears. */
    std::optional<std::function<juce::Rectangle<int>()>> waitForWindow() const;

    /** Where the application keeps its settings in its home folder. */
    juce::File settingsFile() const { return home.getChildFile (".config/Boomwright/Boomwright.settings"); }

private:
    /** The wait status once the process has ended within the time, or nothing while it still runs. */
    std::optional<int> waitForEnd (int timeoutMs);

    const juce::File home = juce::File::createTempFile ("-home");
    pid_t pid = -1;
};
} // namespace editor_test
