// The bwParams and bwPos events as the page receives them: sent on a change only.
#include "SharedEditorTest.h"

namespace
{
using editor_test::onMessageThread;
using editor_test::pause;

class EventTest : public editor_test::SharedEditorTest
{
protected:
    // Every "bwParams" event the page has received since the last clearEvents, in order of
    // arrival.
    static juce::Array<juce::var> paramsEvents() { return session->page().events ("bwParams"); }
    static juce::Array<juce::var> positionEvents() { return session->page().events ("bwPos"); }

    /** Waits until no event has come for a while, then forgets what came. */
    static void settle()
    {
        // Stops the host and runs one block so that the stop itself is sent. The pause lets late
        // events arrive, and clearing them means each test counts only what its own actions cause.
        harness->host.stop();
        harness->run (512);
        pause (150);
        session->page().clearEvents();
    }
};

TEST_F (EventTest, NothingIsSentWhileNothingChanges)
{
    settle();
    // With the host stopped and nothing written, 400 ms must bring no event of either kind.
    pause (400);
    EXPECT_EQ (paramsEvents().size(), 0);
    EXPECT_EQ (positionEvents().size(), 0);
}

TEST_F (EventTest, HostAutomationReachesThePageAsParams)
{
    settle();
    auto* tune = processor().parameters.getParameter ("tune");
    auto* sub = processor().parameters.getParameter ("sub");

    // A host writes the parameters as its automation plays.
    onMessageThread ([&] { tune->setValueNotifyingHost (tune->convertTo0to1 (7.0f)); });
    // The pause between the two writes makes each write arrive as an event of its own, which is
    // why exactly two events are expected.
    pause (200);
    onMessageThread ([&] { sub->setValueNotifyingHost (sub->convertTo0to1 (60.0f)); });
    pause (200);

    const auto events = paramsEvents();
    ASSERT_EQ (events.size(), 2);
    // Each event carries every parameter, not only the changed one. The first shows tune at 7 and
    // sub still at 15, its value before the second write.
    EXPECT_DOUBLE_EQ ((double) events[0]["tune"], 7.0);
    EXPECT_NEAR ((double) events[0]["sub"], 15.0, 1.0e-4);
    EXPECT_NEAR ((double) events[1]["sub"], 60.0, 1.0e-4);
    // The sent value must be exactly what the processor's own parameter object reports.
    EXPECT_DOUBLE_EQ ((double) events[1]["sub"], (double) processor().paramsObject()["sub"]);
    // Parameter changes alone send no position events.
    EXPECT_EQ (positionEvents().size(), 0);
}

TEST_F (EventTest, PlayingHostTransportReachesThePageAsPositions)
{
    ASSERT_TRUE (call ("bwSetPattern", argsOf (engine_test::patternMessage ({ { 0, 240, 36, 100, 0 } }, 2))).has_value());
    settle();
    // 128 is the tempo every position event sent while playing must report as bpm.
    harness->host.playAt (0.0, 128.0);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // About half a second of blocks at their real pace.
    for (int block = 0; block < 40; ++block)
    {
        // The host position follows the samples played. For block 10: 10 * 512 / 44100 * 128 / 60
        // is about 0.248 quarter notes.
        harness->host.ppq = block * 512.0 / 44100.0 * 128.0 / 60.0;
        harness->run (512);
        // 11 ms is close to the 11.6 ms that 512 samples last at 44.1 kHz.
        pause (11);
    }

    // Stopping and running one more block must produce the last event, which reports the stop.
    harness->host.stop();
    harness->run (512);
    pause (150);
    // Elapsed time is counted in steps of 33 ms. With 2 of slack, this bounds how many position
    // events the run may have produced.
    const auto elapsedTicks = (juce::Time::getMillisecondCounterHiRes() - started) / 33.0;

    const auto events = positionEvents();
    // On failure the events are printed for inspection.
    ASSERT_GE (events.size(), 5) << juce::JSON::toString (juce::var (events), true);
    EXPECT_LE ((double) events.size(), elapsedTicks + 2.0);

    double lastTick = -1.0;

    // The last event is left out here because it is the stop.
    for (int i = 0; i < events.size() - 1; ++i)
    {
        EXPECT_TRUE ((bool) events[i]["host"]) << i;
        EXPECT_TRUE ((bool) events[i]["playing"]) << i;
        EXPECT_DOUBLE_EQ ((double) events[i]["bpm"], 128.0) << i;
        // Ticks must rise strictly from one event to the next while the transport moves.
        EXPECT_GT ((double) events[i]["tick"], lastTick) << i;
        lastTick = events[i]["tick"];
    }

    EXPECT_FALSE ((bool) events.getLast()["host"]);
    EXPECT_FALSE ((bool) events.getLast()["playing"]);

    // After the stop, 300 ms of silence shows that positions are sent only on a change.
    session->page().clearEvents();
    pause (300);
    EXPECT_EQ (positionEvents().size(), 0);
    EXPECT_EQ (paramsEvents().size(), 0);
}
} // namespace
