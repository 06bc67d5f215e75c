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
    // Sorts a copy and takes the upper middle: {3, 1, 2, 4} gives 3; empty gives 0.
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
    // Keyed by process name with " (this)" for this process; processes sharing a name add
    // together.
    std::map<std::string, double> cpuByName;
};

ProcessTreeUsage processTreeUsage()
{
    std::map<int, int> parents;
    std::map<int, std::pair<double, long>> usage;
    std::map<int, std::string> names;
    const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();

        if (pid <= 0)
            continue;

        std::ifstream statFile ("/proc/" + std::to_string (pid) + "/stat");
        std::string stat ((std::istreambuf_iterator<char> (statFile)), {});
        // The name may contain spaces or parentheses, so the last ')' ends it; after ") "
        // values[0] is the state, 1 the parent pid, 11 and 12 user and system ticks, 21 resident
        // pages.
        const auto afterName = stat.rfind (')');

        if (afterName == std::string::npos)
            continue;

        std::istringstream fields (stat.substr (afterName + 2));
        std::vector<std::string> values ((std::istream_iterator<std::string> (fields)), {});

        // A process that vanished or gave a short line is skipped.
        if (values.size() < 22)
            continue;

        parents[pid] = std::stoi (values[1]);
        names[pid] = stat.substr (stat.find ('(') + 1, afterName - stat.find ('(') - 1) + (pid == (int) getpid() ? " (this)" : "");
        const auto cpu = (std::stod (values[11]) + std::stod (values[12])) / ticksPerSecond;
        const auto rssKb = std::stol (values[21]) * sysconf (_SC_PAGESIZE) / 1024;
        usage[pid] = { cpu, rssKb };
    }

    ProcessTreeUsage total;
    const auto self = (int) getpid();

    for (const auto& [pid, values] : usage)
    {
        // Walks up the parent chain, stopping at pid 1 or an unknown parent, and counts the
        // process once if this process is it or an ancestor.
        for (auto p = pid; p > 1; p = parents.count (p) > 0 ? parents[p] : 0)
        {
            if (p == self)
            {
                total.cpuSeconds += values.first;
                total.cpuByName[names[pid]] += values.first;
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
  window.__bwBench = { done: false, times: times, first: performance.now(), total: 0 };
  backend.addEventListener('__juce__complete', function (e) {
    if (e.promiseId !== id) return;
    times.push(performance.now() - started);
    if (times.length === 500) { window.__bwBench.total = performance.now() - window.__bwBench.first; window.__bwBench.done = true; return; }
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
    // Nine opens by default; an argument below 1 or not a number gives 1.
    const int opens = arguments.isEmpty() ? 9 : juce::jmax (1, arguments[0].getIntValue());
    std::unique_ptr<BoomwrightProcessor> processor;
    onMessageThread ([&] { processor = std::make_unique<BoomwrightProcessor>(); processor->prepareToPlay (48000.0, 512); });

    std::vector<double> toResponse, toScripts, toFinished;

    for (int i = 0; i < opens; ++i)
    {
        // Wall-clock epoch milliseconds match the page's timeOrigin-based times; the
        // high-resolution counter times the local wait.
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

        // Only the last open goes on to the idle and round-trip figures; earlier sessions end with
        // their loop pass.
        if (i + 1 < opens)
            continue;

        // One second to settle, then a ten-second idle window: 0.05 CPU seconds over 10 s reads as
        // 0.5 % of one core.
        pause (1000);
        const auto before = processTreeUsage();
        const auto idleStart = juce::Time::getMillisecondCounterHiRes();
        pause (10000);
        const auto after = processTreeUsage();
        const auto idleSeconds = (juce::Time::getMillisecondCounterHiRes() - idleStart) / 1000.0;

        // The script chains 500 bwGetPos calls, each sent when the previous one completes, with
        // ids from 2000001 upward.
        session.page().evaluate (roundTripScript);
        juce::Array<juce::var> times;

        // Polls every 20 ms, at most 500 times; on timeout times stays empty and every round-trip
        // figure reads 0.
        for (int tries = 0; tries < 500; ++tries)
        {
            const auto done = session.page().evaluate ("window.__bwBench.done ? window.__bwBench.times.concat([window.__bwBench.total]) : null");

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

        // The poll appends the total after the 500 times; it is taken off here.
        const auto total = roundTrips.empty() ? 0.0 : roundTrips.back();

        if (! roundTrips.empty())
            roundTrips.pop_back();

        std::printf ("native call round trips, 500 in a row: %.1f ms in all, %.3f ms each on average\n", total, total / 500.0);
        std::printf ("opens: %d\n", opens);
        std::printf ("createEditor to page received (median): %.1f ms\n", median (toResponse));
        std::printf ("createEditor to page scripts run (domInteractive, median): %.1f ms\n", median (toScripts));
        std::printf ("createEditor to pageFinishedLoading (median): %.1f ms\n", median (toFinished));
        std::printf ("idle open window, CPU of %d processes: %.2f %% of one core over %.1f s\n",
                     after.processes, 100.0 * (after.cpuSeconds - before.cpuSeconds) / idleSeconds, idleSeconds);
        std::printf ("resident memory of this process and the web view's: %.1f MiB\n", after.residentKb / 1024.0);

        for (const auto& [name, cpu] : after.cpuByName)
            std::printf ("  %-20s %.2f %% of one core\n", name.c_str(),
                         100.0 * (cpu - before.cpuByName.at (name)) / idleSeconds);
        std::printf ("native call round trip page -> C++ -> page (bwGetPos, %d calls): median %.3f ms, max %.3f ms\n",
                     (int) roundTrips.size(), median (roundTrips),
                     roundTrips.empty() ? 0.0 : *std::max_element (roundTrips.begin(), roundTrips.end()));
    }

    // What the editor's timer does on an idle tick: build the params object, write its JSON text, compare.
    const auto tickMicroseconds = onMessageThreadResult ([&] {
        // 10000 repetitions: elapsed milliseconds × 1000 / 10000 gives microseconds per tick; 20
        // µs at 30 ticks a second is 0.06 % of a core.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        size_t length = 0;

        for (int i = 0; i < 10000; ++i)
            length += (size_t) juce::JSON::toString (processor->paramsObject(), true, 15).length();

        juce::ignoreUnused (length);
        return (juce::Time::getMillisecondCounterHiRes() - start) * 1000.0 / 10000.0;
    });
    std::printf ("one idle timer tick's work: %.2f us, %.3f %% of one core at 30 ticks a second\n",
                 tickMicroseconds, tickMicroseconds * 30.0 / 1.0e4);

    // The last session ended with the loop, so this reading has no editor open.
    pause (3000);
    std::printf ("resident memory with no editor open: %.1f MiB\n", processTreeUsage().residentKb / 1024.0);
    // The processor is destroyed on the message thread, where it was created.
    onMessageThread ([&] { processor = nullptr; });
    return 0;
}
