/*
 * Starts the application with fork and execve in a new session whose HOME is a temporary folder,
 * and stops it either through quit or when destroyed. Both send SIGINT and then poll waitpid
 * without blocking; quit sets pid to -1 once the process is reaped, so the destructor then only
 * removes the folder, while otherwise the destructor follows with SIGKILL to the whole process
 * group.
 */
#include "StandaloneProcess.h"

#include "EditorTestApp.h"
#include "ScreenGrab.h"

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace editor_test
{
StandaloneProcess::StandaloneProcess (const juce::String& executable)
{
    home.createDirectory();
    // The new HOME comes first and every inherited HOME entry is left out, so the application's
    // settings go into the temporary folder.
    std::vector<std::string> variables { "HOME=" + home.getFullPathName().toStdString() };

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "HOME=", 5) != 0)
            variables.emplace_back (*variable);

    // These pointers point into the strings of variables, which are built before fork so the child
    // has its own copies when execve reads them.
    std::vector<char*> envp;

    for (auto& variable : variables)
        envp.push_back (variable.data());

    envp.push_back (nullptr);
    const auto path = executable.toStdString();
    char* const argv[] = { const_cast<char*> (path.c_str()), nullptr };

    pid = fork();

    if (pid == 0)
    {
        // The child becomes leader of a new session and process group whose id equals its pid, so
        // kill (-pid, ...) also reaches anything it starts.
        setsid();
        execve (path.c_str(), argv, envp.data());
        // Reached only when execve fails; _exit ends the child without running the copied parent's
        // exit handlers.
        _exit (127);
    }
}

StandaloneProcess::~StandaloneProcess()
{
    if (pid > 0)
    {
        kill (pid, SIGINT);
        waitForEnd (5000);
        kill (-pid, SIGKILL);
        waitpid (pid, nullptr, 0); // reaps it when it had not ended by itself; returns at once otherwise
    }

    home.deleteRecursively();
}

std::optional<std::function<juce::Rectangle<int>()>> StandaloneProcess::waitForWindow() const
{
    std::optional<juce::Rectangle<int>> found;

    // Searches by title until the window appears or 20 s pass.
    if (! eventually ([&] { return (found = findWindowByTitle ("Boomwright")).has_value(); }, 20000))
        return {};

    // The returned function keeps the last area found, so a window briefly missing from the tree
    // still gives a place.
    return [lastFound = *found]() mutable {
        lastFound = findWindowByTitle ("Boomwright").value_or (lastFound);
        return lastFound;
    };
}

int StandaloneProcess::quit()
{
    kill (pid, SIGINT);
    const auto status = waitForEnd (10000);

    if (! status.has_value())
        return -1;

    pid = -1;
    // A process ended by a signal rather than by exiting also gives -1.
    return WIFEXITED (*status) ? WEXITSTATUS (*status) : -1;
}

std::optional<int> StandaloneProcess::waitForEnd (int timeoutMs)
{
    // Polls every 100 ms and checks the time after each poll, so 5000 ms allows 51 tries of
    // waitpid.
    for (int waited = 0;; waited += 100)
    {
        int status = 0;

        if (waitpid (pid, &status, WNOHANG) == pid)
            return status;

        if (waited >= timeoutMs)
            return {};

        pause (100);
    }
}
} // namespace editor_test
