// Figures of the editor in the real web view (WebKitGTK on the display in $DISPLAY): how long the page
// takes to arrive, what an open idle window costs, and one native call's round trip from the page.
//   BoomwrightEditorBench [opens]
#include "EditorSession.h"
#include "EditorTestApp.h"
#include "Processorbw.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <sstream>
#include <unistd.h>

namespace
{
using namespace editor_test;

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** CPU seconds and resident kilobytes of this process and every process below it (the web view's). */
struct ProcessTreeUsage
{
    double cpuSeconds = 0.0;
    long residentKb = 0;
    int processes = 0;
};

ProcessTreeUsage processTreeUsage()
{
    std::map<int, int> parents;
    std::map<int, std::pair<double, long>> usage;
    const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();

        if (pid <= 0)
            continue;

        std::ifstream statFile ("/proc/" + std::to_string (pid) + "/stat");
        std::string stat ((std::istreambuf_iterator<char> (statFile)), {});
        const auto afterName = stat.rfind (')');

        if (afterName == std::string::npos)
            continue;

        std::istringstream fields (stat.substr (afterName + 2));
        std::vector<std::string> values ((std::istream_iterator<std::string> (fields)), {});

        if (values.size() < 22)
            continue;

        parents[pid] = std::stoi (values[1]);
        const auto cpu = (std::stod (values[11]) + std::stod (values[12])) / ticksPerSecond;
        const auto rssKb = std::stol (values[21]) * sysconf (_SC_PAGESIZE) / 1024;
        usage[pid] = { cpu, rssKb };
    }

    ProcessTreeUsage total;
    const auto self = (int) getpid();

    for (const auto& [pid, values] : usage)
    {
        for (auto p = pid; p > 1; p = parents.count (p) > 0 ? parents[p] : 0)
        {
            if (p == self)
            {
                total.cpuSeconds += values.first;
                total.residentKb += values.second;
                ++total.processes;
                break;
            }
        }
    }

    return total;
}

constexpr const char* roundTripScript = R"(
(function () {
  const backend = window.__JUCE__.backend;
  const times = [];
  let started = 0, id = 2000000;
  window.__bwBench = { done: false, times: times };
  backend.addEventListener('__juce__complete', function (e) {
    if (e.promiseId !== id) return;
    times.push(performance.now() - started);
    if (times.length === 500) { window.__bwBench.done = true; return; }
    next();
  });
  function next() {
    id += 1;
    started = performance.now();
    backend.emitEvent('__juce__invoke', { name: 'bwGetPos', params: [], resultId: id });
  }
  next();
  return true;
})()
)";
} // namespace

int editor_test::runProgram (const juce::StringArray& arguments)
{
    const int opens = arguments.isEmpty() ? 9 : juce::jmax (1, arguments[0].getIntValue());
    std::unique_ptr<BoomwrightProcessor> processor;
    onMessageThread ([&] { processor = std::make_unique<BoomwrightProcessor>(); processor->prepareToPlay (48000.0, 512); });

    std::vector<double> toResponse, toScripts, toFinished;

    for (int i = 0; i < opens; ++i)
    {
        const auto openedAt = juce::Time::currentTimeMillis();
        const auto openedHiRes = juce::Time::getMillisecondCounterHiRes();
        EditorSession session (*processor);

        // The page's load as the editor learns it, polled on the message thread.
        while (! onMessageThreadResult ([&] { return session.webView().pageLoaded; }))
            juce::Thread::sleep (1);

        toFinished.push_back (juce::Time::getMillisecondCounterHiRes() - openedHiRes);

        if (! session.page().install())
            return 1;

        const auto timing = session.page().evaluate ("(function () { const n = performance.getEntriesByType('navigation')[0];"
                                                     " return [performance.timeOrigin + n.responseEnd, performance.timeOrigin + n.domInteractive]; })()");

        if (timing.has_value() && timing->size() == 2)
        {
            toResponse.push_back ((double) (*timing)[0] - (double) openedAt);
            toScripts.push_back ((double) (*timing)[1] - (double) openedAt);
        }

        if (i + 1 < opens)
            continue;

        pause (1000);
        const auto before = processTreeUsage();
        const auto idleStart = juce::Time::getMillisecondCounterHiRes();
        pause (10000);
        const auto after = processTreeUsage();
        const auto idleSeconds = (juce::Time::getMillisecondCounterHiRes() - idleStart) / 1000.0;

        session.page().evaluate (roundTripScript);
        juce::Array<juce::var> times;

        for (int tries = 0; tries < 500; ++tries)
        {
            const auto done = session.page().evaluate ("window.__bwBench.done ? window.__bwBench.times : null");

            if (done.has_value() && done->isArray())
            {
                times = *done->getArray();
                break;
            }

            pause (20);
        }

        std::vector<double> roundTrips;

        for (const auto& t : times)
            roundTrips.push_back ((double) t);

        std::printf ("opens: %d\n", opens);
        std::printf ("createEditor to page received (median): %.1f ms\n", median (toResponse));
        std::printf ("createEditor to page scripts run (domInteractive, median): %.1f ms\n", median (toScripts));
        std::printf ("createEditor to pageFinishedLoading (median): %.1f ms\n", median (toFinished));
        std::printf ("idle open window, CPU of %d processes: %.2f %% of one core over %.1f s\n",
                     after.processes, 100.0 * (after.cpuSeconds - before.cpuSeconds) / idleSeconds, idleSeconds);
        std::printf ("resident memory of this process and the web view's: %.1f MiB\n", after.residentKb / 1024.0);
        std::printf ("native call round trip page -> C++ -> page (bwGetPos, %d calls): median %.3f ms, max %.3f ms\n",
                     (int) roundTrips.size(), median (roundTrips),
                     roundTrips.empty() ? 0.0 : *std::max_element (roundTrips.begin(), roundTrips.end()));
    }

    pause (3000);
    std::printf ("resident memory with no editor open: %.1f MiB\n", processTreeUsage().residentKb / 1024.0);
    onMessageThread ([&] { processor = nullptr; });
    return 0;
}
