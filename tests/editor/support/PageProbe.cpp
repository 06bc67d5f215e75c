/*
 * Drives the page in a web view from a test thread: each script is evaluated on the message thread
 * while the caller blocks until the result comes or the time limit passes. install polls until the
 * page has loaded and its bridge exists, then puts a recorder into window.__bwProbe that keeps
 * completions of the probe's own calls and two events; the other methods read or write that
 * object, so install must succeed first. A call sends an invoke event with its own id, and
 * answerOf polls the recorded answers for that id, keeping the answer's JSON text for
 * lastAnswerText.
 */
#include "PageProbe.h"

#include "EditorTestApp.h"

namespace editor_test
{
namespace
{
// Call ids start far above the page's own, which count up from 1.
constexpr const char* probeScript = R"(
(function () {
  if (window.__bwProbe) return true;
  const backend = window.__JUCE__.backend;
  const probe = { nextId: 1000000, answers: {}, events: { bwParams: [], bwPos: [] } };
  backend.addEventListener('__juce__complete', function (e) {
    if (e.promiseId >= 1000000) probe.answers[e.promiseId] = JSON.stringify(e.result);
  });
  backend.addEventListener('bwParams', function (p) { probe.events.bwParams.push(JSON.stringify(p)); });
  backend.addEventListener('bwPos', function (p) { probe.events.bwPos.push(JSON.stringify(p)); });
  probe.call = function (name, params) {
    const id = probe.nextId++;
    backend.emitEvent('__juce__invoke', { name: name, params: params, resultId: id });
    return id;
  };
  window.__bwProbe = probe;
  return true;
})()
)";
} // namespace

std::optional<juce::var> PageProbe::evaluate (const juce::String& script, int timeoutMs)
{
    struct Outcome
    {
        juce::WaitableEvent done;
        std::optional<juce::var> value;
    };

    // Held by a shared pointer that the callback captures by value, so a result arriving after
    // evaluate has timed out and returned still writes into a live object.
    auto outcome = std::make_shared<Outcome>();

    onMessageThread ([&] {
        view.evaluateJavascript (script, [outcome] (juce::WebBrowserComponent::EvaluationResult result) {
            // A failed evaluation leaves the value empty but still signals, so evaluate returns
            // nothing at once instead of waiting out the whole time limit.
            if (const auto* value = result.getResult())
                outcome->value = *value;

            outcome->done.signal();
        });
    });

    if (! outcome->done.wait ((double) timeoutMs))
        return std::nullopt;

    return outcome->value;
}

bool PageProbe::install (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // Each readiness check waits at most one second, so a page that never answers still lets
        // the loop reach its deadline.
        const auto ready = evaluate ("document.readyState === 'complete' && !! (window.__JUCE__ && window.__JUCE__.backend)",
                                     1000);

        // A false, missing or non-boolean result counts as not ready; the loop tries again every
        // 20 ms.
        if (ready.has_value() && (bool) *ready)
        {
            // The recorder script returns true without replacing anything when a probe is already
            // there, so a second install keeps the recorded answers and events.
            const auto installed = evaluate (probeScript);
            return installed.has_value() && (bool) *installed;
        }

        pause (20);
    }

    return false;
}

int PageProbe::startCall (const juce::String& name, const juce::String& argumentsJson)
{
    // The arguments are pasted into the script unquoted, so they must be a JavaScript expression
    // such as [1, "a"]; the script's value is the new id, the first being 1000000.
    const auto id = evaluate ("window.__bwProbe.call(" + name.quoted() + ", " + argumentsJson + ")");
    return id.has_value() ? (int) *id : -1;
}

std::optional<juce::var> PageProbe::answerOf (int callId, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // Answers are stored as JSON text, so a string result means the answer has come; the || null
    // turns a missing entry into null, which is not a string.
    const auto script = "window.__bwProbe.answers[" + juce::String (callId) + "] || null";

    for (;;)
    {
        if (const auto answer = evaluate (script); answer.has_value() && answer->isString())
        {
            answerText = answer->toString();
            return juce::JSON::fromString (answerText);
        }

        // The deadline is checked after each read, so even a zero time limit reads the answers
        // once.
        if (juce::Time::getMillisecondCounter() > deadline)
            return std::nullopt;

        pause (5);
    }
}

std::optional<juce::var> PageProbe::call (const juce::String& name, const juce::String& argumentsJson, int timeoutMs)
{
    const auto id = startCall (name, argumentsJson);
    return id < 0 ? std::nullopt : answerOf (id, timeoutMs);
}

juce::Array<juce::var> PageProbe::events (const juce::String& eventId)
{
    // Each recorded payload is JSON text; an unknown event id gives undefined, which has no array
    // and yields an empty list.
    const auto list = evaluate ("window.__bwProbe.events[" + eventId.quoted() + "]");

    if (! list.has_value() || list->getArray() == nullptr)
        return {};

    juce::Array<juce::var> payloads;

    for (const auto& text : *list->getArray())
        payloads.add (juce::JSON::fromString (text.toString()));

    return payloads;
}

void PageProbe::clearEvents()
{
    evaluate ("window.__bwProbe.events.bwParams = []; window.__bwProbe.events.bwPos = []; true");
}
} // namespace editor_test
