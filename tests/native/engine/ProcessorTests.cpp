/*
 * Tests the processor's parameters and presets: the layout of its nine parameters, the params
 * object it answers, setParameterById's clamping and refusals, and how a preset index reaches the
 * seven sound parameters. A preset set by the host is only queued, then applied on the message
 * thread. To see this, the tests block that thread with BlockedMessageThread, poll with eventually
 * until the row shows, and call applyQueuedPreset to check that nothing is left queued. A restore
 * drops a queued preset. Fixed answers and the accepted output layouts close the file.
 */
#include "AllocationCounter.h"
#include "ExpectedTables.h"
#include "LockCounter.h"
#include "MessageThread.h"
#include "ProcessorState.h"
#include "Processorbw.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using testing_support::BlockedMessageThread;
using testing_support::callOnMessageThread;
using testing_support::eventually;
using testing_support::flushMessageQueue;

using engine_test::chunkOf;
using engine_test::expectedParameters;
using engine_test::expectedPresets;
using engine_test::paramsOf;
using engine_test::restore;
using engine_test::soundParameter;

namespace
{
// Reads the value in the parameter's own units, not 0..1, without going through any listener.
double plainValueOf (BoomwrightProcessor& processor, const char* id)
{
    return (double) processor.parameters.getRawParameterValue (id)->load();
}

/** Counts the writes that reach one parameter (every setValueNotifyingHost, changed or not). */
struct WriteCounter : juce::AudioProcessorParameter::Listener
{
    // Registers on construction and unregisters on destruction, so the counter must be destroyed
    // before its parameter. It is, when it is declared after the processor.
    explicit WriteCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~WriteCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++writes; }
    void parameterGestureChanged (int, bool) override { ++gestures; }

    juce::AudioProcessorParameter& parameter;
    // Atomic because listener calls may come from the message thread while the test thread reads
    // the counts.
    std::atomic<int> writes { 0 };
    std::atomic<int> gestures { 0 };
};

/** Passes when the seven sound parameters hold the preset's row (to the framework's 0..1 rounding). */
testing::AssertionResult holdsSoundValuesOfRow (BoomwrightProcessor& processor, int row)
{
    for (int i = 0; i < engine_test::numSoundParameters; ++i)
    {
        const auto& parameter = soundParameter (i);
        const auto expected = expectedPresets[(size_t) row].values[(size_t) i];
        const auto actual = plainValueOf (processor, parameter.id);

        // The tolerance scales with the range, for example 1e-4 for a range of 0..100. The failure
        // names the first differing parameter, the value found and the row's value.
        if (std::abs (actual - expected) > 1.0e-6 * (parameter.maximum - parameter.minimum))
            return testing::AssertionFailure() << parameter.id << " is " << actual << ", preset " << row << " has " << expected;
    }

    return testing::AssertionSuccess();
}

void expectSoundValuesOfRow (BoomwrightProcessor& processor, int row) { EXPECT_TRUE (holdsSoundValuesOfRow (processor, row)); }

/** Moves the preset parameter as a host does: a normalised value, notifying the listeners. */
void hostMovesPreset (BoomwrightProcessor& processor, int index)
{
    // Dividing by 5 spreads the indices 0..5 over 0..1: index 3 becomes 0.6, which the choice
    // parameter maps back to index 3.
    processor.parameters.getParameter ("preset")->setValueNotifyingHost ((float) index / 5.0f);
}

/** Does at once what the processor's poll does in its own time; answers whether a preset was still queued. */
bool applyQueuedPreset (BoomwrightProcessor& processor)
{
    bool applied = false;
    // Runs on the message thread, where the processor's own poll applies presets. A true answer
    // means the test found a preset still pending.
    callOnMessageThread ([&] { applied = processor.applyPendingPreset(); });
    return applied;
}
} // namespace

TEST (ProcessorParameters, NewProcessorAnswersTheDefaultParamsObject)
{
    engine_test::TestProcessor processor;
    const auto params = processor.paramsObject();

    // Keys are listed in their expected order. decay is given as 1.2f widened to double, the value
    // a float parameter holds.
    const std::vector<std::pair<const char*, double>> expected {
        { "tune", 0.0 }, { "glide", 80.0 }, { "decay", (double) 1.2f }, { "punch", 35.0 }, { "drive", 0.0 },
        { "tone", 8000.0 }, { "sub", 15.0 }, { "preset", 0.0 }, { "sound", 1.0 },
    };

    const auto& properties = params.getDynamicObject()->getProperties();
    // Checking the count first keeps the loop from indexing past either list.
    ASSERT_EQ (properties.size(), (int) expected.size());

    for (int i = 0; i < properties.size(); ++i)
    {
        EXPECT_EQ (properties.getName (i).toString(), expected[(size_t) i].first) << "key order";
        EXPECT_NEAR ((double) properties.getValueAt (i), expected[(size_t) i].second, 1.0e-4) << expected[(size_t) i].first;
    }

    // preset and sound must come out as integers and decay as a double, not just as numbers.
    EXPECT_TRUE (params["preset"].isInt());
    EXPECT_TRUE (params["sound"].isInt());
    EXPECT_TRUE (params["decay"].isDouble());
}

TEST (ProcessorParameters, LayoutHasTheNineParametersInOrder)
{
    engine_test::TestProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 9);

    for (int i = 0; i < 9; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), expectedParameters[(size_t) i].id);
        EXPECT_EQ (withId->getVersionHint(), 1);
    }

    // Sound parameters have linear ranges with no step (interval 0, skew 1), and their defaults
    // equal the first preset row, Clean.
    for (int i = 0; i < engine_test::numSoundParameters; ++i)
    {
        const auto& row = soundParameter (i);
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (parameters[engine_test::firstSoundParameter + i]);
        ASSERT_NE (p, nullptr) << row.id;
        EXPECT_EQ (p->getName (64), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->range.start, row.minimum);
        EXPECT_EQ (p->range.end, row.maximum);
        EXPECT_EQ (p->range.interval, 0.0f);
        EXPECT_EQ (p->range.skew, 1.0f);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (row.defaultValue, expectedPresets[0].values[(size_t) i]) << "defaults are the Clean row";
    }

    // Index 0 is the preset choice, with one choice per preset row and starting at 0. Index 1 is
    // the sound switch, on by default.
    auto* preset = dynamic_cast<juce::AudioParameterChoice*> (parameters[0]);
    ASSERT_NE (preset, nullptr);
    EXPECT_EQ (preset->getName (64), "Preset");
    ASSERT_EQ (preset->choices.size(), (int) expectedPresets.size());

    for (size_t i = 0; i < expectedPresets.size(); ++i)
        EXPECT_EQ (preset->choices[(int) i], expectedPresets[i].name);

    EXPECT_EQ (preset->getIndex(), 0);
    auto* sound = dynamic_cast<juce::AudioParameterBool*> (parameters[1]);
    ASSERT_NE (sound, nullptr);
    EXPECT_EQ (sound->getName (64), "Built-in sound");
    EXPECT_TRUE (sound->get());
}

TEST (ProcessorParameters, ApplyPresetWritesEveryRowClampingTheIndex)
{
    // Pairs of requested index and applied row: -3 clamps to 0 and 9 clamps to 5.
    const std::vector<std::pair<int, int>> cases { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 },
                                                   { -3, 0 }, { 9, 5 } };

    for (const auto& [index, row] : cases)
    {
        engine_test::TestProcessor processor;
        // Tune is moved first, so even row 0 must write it back.
        processor.setParameterById ("tune", 7.0);
        callOnMessageThread ([&] { processor.applyPreset (index); });

        SCOPED_TRACE (index);
        EXPECT_EQ (plainValueOf (processor, "preset"), row);
        expectSoundValuesOfRow (processor, row);
    }
}

TEST (ProcessorParameters, ApplyPresetWritesAllEightValuesEvenWhenUnchanged)
{
    engine_test::TestProcessor processor;
    auto& parameters = processor.getParameters();
    std::vector<std::unique_ptr<WriteCounter>> counters;

    // One counter per parameter in layout order: 0 is preset, 1 is sound, 2..8 are the sound
    // values.
    for (int i = 0; i < 9; ++i)
        counters.push_back (std::make_unique<WriteCounter> (*parameters[i]));

    callOnMessageThread ([&] { processor.applyPreset (0); });
    // Drains the message thread, so a preset application queued by applyPreset's own preset write
    // would run and show up as a second write.
    flushMessageQueue();

    EXPECT_EQ (counters[0]->writes, 1) << "preset";
    EXPECT_EQ (counters[1]->writes, 0) << "sound is not part of a preset";

    for (int i = 2; i < 9; ++i)
    {
        EXPECT_EQ (counters[(size_t) i]->writes, 1) << parameters[i]->getName (32);
        EXPECT_EQ (counters[(size_t) i]->gestures, 0) << "no change gestures";
    }
}

TEST (ProcessorParameters, SetParameterByIdClampsOrRefuses)
{
    struct Case
    {
        const char* id;
        double value;
        bool accepted;
        const char* checkedId;
        double expected;
    };

    // Plain values clamp into range (tone 100 becomes 200, glide 1000 becomes 300, tune -40
    // becomes -12). sound switches at 0.5, and preset truncates (2.9 gives 2) and clamps to 0..5.
    // A wrongly cased or empty id and non-finite values are refused.
    const Case cases[] {
        { "tone", 100.0, true, "tone", 200.0 },
        { "glide", 1000.0, true, "glide", 300.0 },
        { "tune", -40.0, true, "tune", -12.0 },
        { "decay", 2.5, true, "decay", 2.5 },
        { "sound", 0.49, true, "sound", 0.0 },
        { "sound", 0.5, true, "sound", 1.0 },
        { "preset", 2.9, true, "preset", 2.0 },
        { "preset", -0.5, true, "preset", 0.0 },
        { "preset", 8.0, true, "preset", 5.0 },
        { "preset", 1.0e300, true, "preset", 5.0 },
        { "Tune", 5.0, false, "tune", 0.0 },
        { "", 5.0, false, "tune", 0.0 },
        { "tune", std::nan (""), false, "tune", 0.0 },
        { "tune", std::numeric_limits<double>::infinity(), false, "tune", 0.0 },
        { "preset", std::nan (""), false, "preset", 0.0 },
    };

    for (const auto& c : cases)
    {
        engine_test::TestProcessor processor;
        // Taken from a fresh processor, so a refusal must leave every value at its default.
        const auto before = paramsOf (processor);
        bool accepted = false;
        callOnMessageThread ([&] { accepted = processor.setParameterById (c.id, c.value); });

        SCOPED_TRACE (std::string (c.id) + " = " + std::to_string (c.value));
        EXPECT_EQ (accepted, c.accepted);
        EXPECT_NEAR (plainValueOf (processor, c.checkedId), c.expected, 1.0e-4);

        if (! c.accepted)
        {
            EXPECT_EQ (paramsOf (processor), before) << "a refusal changes nothing";
        }
    }
}

TEST (ProcessorParameters, SetParameterByIdPresetAppliesTheRow)
{
    engine_test::TestProcessor processor;
    // No polling: a preset set through setParameterById has its row applied by the time the call
    // returns.
    callOnMessageThread ([&] { processor.setParameterById ("preset", 2.9); });
    expectSoundValuesOfRow (processor, 2);
}

TEST (ProcessorPresets, HostPresetChangeIsAppliedOnceOnTheMessageThread)
{
    engine_test::TestProcessor processor;
    auto& preset = *processor.getParameters()[0];
    WriteCounter glideWrites (*processor.getParameters()[3]);

    {
        // While the message thread is blocked, the host's change on the test thread may only queue
        // the index. The glide count proves no row has been written yet.
        BlockedMessageThread blocked;
        preset.setValueNotifyingHost (3.0f / 5.0f);
        EXPECT_EQ (glideWrites.writes, 0) << "nothing is applied on the host's thread";
    }

    // Once the block ends, the poll applies row 3. A glide count of 1 then shows it was applied
    // once, and that its own preset write queued no second application.
    EXPECT_TRUE (eventually ([&] { return holdsSoundValuesOfRow (processor, 3); }));
    EXPECT_FALSE (applyQueuedPreset (processor)) << "nothing is left queued";
    EXPECT_EQ (paramsOf (processor)["preset"], 3.0);
    EXPECT_EQ (glideWrites.writes, 1) << "applied exactly once, and its own writes queue nothing";

    // A sound value moved afterwards keeps its value and the preset index.
    processor.setParameterById ("tune", 4.0);
    // Moving a sound value afterwards must queue nothing and leave the preset at 3.
    EXPECT_FALSE (applyQueuedPreset (processor));
    EXPECT_EQ (paramsOf (processor)["tune"], 4.0);
    EXPECT_EQ (paramsOf (processor)["preset"], 3.0);
    EXPECT_EQ (glideWrites.writes, 1);
}

TEST (ProcessorPresets, LastOfSeveralQueuedHostChangesWins)
{
    engine_test::TestProcessor processor;
    auto& preset = *processor.getParameters()[0];
    WriteCounter glideWrites (*processor.getParameters()[3]);

    {
        // Two host changes land while the message thread is blocked. A single glide write means
        // index 1 was never applied, only index 4.
        BlockedMessageThread blocked;
        preset.setValueNotifyingHost (1.0f / 5.0f);
        preset.setValueNotifyingHost (4.0f / 5.0f);
        blocked.unblock();
    }

    EXPECT_TRUE (eventually ([&] { return holdsSoundValuesOfRow (processor, 4); }));
    EXPECT_FALSE (applyQueuedPreset (processor)) << "nothing is left queued";
    EXPECT_EQ (glideWrites.writes, 1) << "only the last index is applied, once";
}

TEST (ProcessorPresets, HostChangesKeepWorkingAfterARestoreOrAnAppliedPreset)
{
    // A restore and an applied preset each write parameters with host changes ignored; afterwards the host's
    // changes must arrive again, Clean (index 0) included.
    juce::MemoryBlock chunkWithPreset2;
    {
        engine_test::TestProcessor source;
        source.setParameterById ("preset", 2);
        chunkWithPreset2 = chunkOf (source);
    }

    struct Row
    {
        const char* before;
        std::function<void (BoomwrightProcessor&)> setUp;
    };

    // Each set-up leaves the preset at 2, 3 or 5, so moving it to 0 or 4 is always a real change.
    const Row rows[] {
        { "a restored chunk", [&] (BoomwrightProcessor& p) { restore (p, chunkWithPreset2); } },
        { "a preset applied by the page", [] (BoomwrightProcessor& p) { callOnMessageThread ([&] { p.applyPreset (3); }); } },
        { "a preset the host chose", [] (BoomwrightProcessor& p) {
              hostMovesPreset (p, 5);
              EXPECT_TRUE (eventually ([&] { return holdsSoundValuesOfRow (p, 5); }));
          } },
    };

    for (const auto& row : rows)
    {
        for (const auto index : { 0, 4 })
        {
            SCOPED_TRACE (std::string (row.before) + ", then the host moves the preset to " + std::to_string (index));
            engine_test::TestProcessor processor;
            row.setUp (processor);
            // Drains anything the set-up queued, so the later check sees only the host's move.
            applyQueuedPreset (processor);
            // Guards that the move changes the index; otherwise the eventual check could pass with
            // no application at all.
            ASSERT_NE (paramsOf (processor)["preset"], index);

            hostMovesPreset (processor, index);
            EXPECT_TRUE (eventually ([&] { return holdsSoundValuesOfRow (processor, index); }));
            EXPECT_EQ (paramsOf (processor)["preset"], index);
        }
    }
}

TEST (ProcessorPresets, ARestoreWinsOverAPresetChangeQueuedBeforeIt)
{
    engine_test::TestProcessor source;
    source.setParameterById ("tune", 5.0);
    source.setParameterById ("decay", 2.5);
    const auto chunk = chunkOf (source);

    engine_test::TestProcessor processor;

    {
        // Both the host's change and the restore happen while the message thread is blocked, so
        // the preset is still queued when the restore runs.
        BlockedMessageThread blocked;
        hostMovesPreset (processor, 3);
        restore (processor, chunk);
    }

    EXPECT_FALSE (applyQueuedPreset (processor)) << "the restore dropped the queued preset";
    // The whole params object must equal the source's. Row 3 applied after the restore would show
    // wherever it differs from the source.
    EXPECT_EQ (paramsOf (processor), paramsOf (source));
}

TEST (ProcessorPresets, AHostChangeOnTheAudioThreadOnlyQueuesTheIndex)
{
    engine_test::TestProcessor processor;
    const juce::String id ("preset");

    {
        // The listener call the framework makes when the host automates the preset during a block.
        const AllocationCounter::Scope allocations;
        const LockCounter::Scope locks;
        // The counters cover only this call, and 4.0f is the plain index that the parameter-tree
        // listener receives.
        processor.parameterChanged (id, 4.0f);
        EXPECT_EQ (allocations.allocations(), 0u);
        EXPECT_EQ (allocations.frees(), 0u);
        EXPECT_EQ (locks.locks(), 0u);
    }

    // The queued index is not lost: the message thread's poll applies row 4 later.
    EXPECT_TRUE (eventually ([&] { return holdsSoundValuesOfRow (processor, 4); })) << "the message thread applies it";
}

TEST (ProcessorBasics, FixedAnswers)
{
    engine_test::TestProcessor processor;
    EXPECT_EQ (processor.getName(), "Boomwright");
    // Four seconds of tail, a single program named as the processor is, no input channels and
    // stereo output by default.
    EXPECT_EQ (processor.getTailLengthSeconds(), 4.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Boomwright") << "hosts list the one program by its name";
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorBasics, AcceptsMonoAndStereoOutputOnly)
{
    engine_test::TestProcessor processor;

    // Only one output bus is set: mono and stereo are accepted, while 5.1 and a disabled bus are
    // refused.
    const std::vector<std::pair<juce::AudioChannelSet, bool>> cases {
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::disabled(), false },
    };

    for (const auto& [set, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), accepted) << set.getDescription();
    }
}
