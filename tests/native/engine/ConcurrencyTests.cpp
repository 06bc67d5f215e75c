/*
 * Checks that block processing neither allocates nor locks, and that concurrent writers, readers
 * and an audio thread leave the processor consistent. The first test drives one harness through
 * 600 blocks on a single thread, changing pattern, transport, host position and parameters between
 * blocks. Scoped counters wrap only each process call. The second test builds the harness on the
 * message thread and runs five writer threads against an audio thread that checks every MIDI event
 * and sample. It then checks that single-threaded final writes win and survive a chunk round trip.
 */
#include "AllocationCounter.h"
#include "LockCounter.h"
#include "MessageThread.h"
#include "ProcessorHarness.h"
#include "ProcessorState.h"

#include <atomic>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <thread>

using namespace engine_test;

using engine_test::chunkOf;
using engine_test::paramsOf;
using engine_test::restore;

namespace
{
/** Deletes on the message thread, where the wrappers build and destroy processors (their parameter tree's
    timer runs there). */
template <typename Object>
struct DeleteOnMessageThread
{
    // Deletion goes through callOnMessageThread, so a MessageThreadPtr can be released from any
    // thread, including the test thread when a TEST body ends.
    void operator() (Object* object) const { testing_support::callOnMessageThread ([object] { delete object; }); }
};

template <typename Object>
using MessageThreadPtr = std::unique_ptr<Object, DeleteOnMessageThread<Object>>;

template <typename Object, typename... Args>
MessageThreadPtr<Object> makeOnMessageThread (Args... args)
{
    Object* object = nullptr;
    testing_support::callOnMessageThread ([&] { object = new Object (args...); });
    return MessageThreadPtr<Object> (object);
}

/** A pattern that fills a block's event list to its limit: 4096 one-tick notes in the first 13 ticks. */
juce::String crowdedPattern()
{
    std::vector<Note> notes;

    // Start i % 13 keeps every note in ticks 0 to 12, and velocity 1 + i % 127 is never 0. For
    // example, i = 14 gives start 1, note 44, velocity 15 and last field 0.
    for (int i = 0; i < bw::maxPatternNotes; ++i)
        notes.push_back ({ i % 13, 1, 30 + i % 60, 1 + i % 127, i % 2 });

    return patternMessage (notes, 1, 140.0);
}

std::vector<juce::String> playablePatterns()
{
    // Order matters: the first test cycles through these every 15 blocks, and the second builds
    // chunk i from patterns[i] for i below 4.
    return { patternMessage ({ { 0, 240, 36 }, { 240, 240, 38, 90, 1 }, { 480, 1000, 43 } }, 1, 140.0),
             patternMessage ({ { 0, 1900, 40 }, { 0, 1900, 47 }, { 960, 30, 52, 127, 1 } }, 2, 95.0),
             patternMessage ({ { 120, 60, 33 }, { 1800, 5000, 45 } }, 1, 300.0),
             patternMessage ({}, 4, 60.0),
             crowdedPattern() };
}
} // namespace

TEST (ProcessBlockAllocation, NoneWhilePlayingHandingOverStoppingAndJumping)
{
    ProcessorHarness h (44100.0);
    const auto patterns = playablePatterns();
    // Totals accumulate over every block, so a single allocation, free or lock anywhere fails the
    // test.
    std::size_t allocations = 0, frees = 0, locks = 0;
    int blocksWithMidi = 0, midiEvents = 0;

    const auto countedBlock = [&] (int numSamples) {
        // Both scopes open just before process and are read just after, so setup work between
        // blocks is not counted.
        const AllocationCounter::Scope scope;
        const LockCounter::Scope lockScope;
        h.process (numSamples);
        allocations += scope.allocations();
        frees += scope.frees();
        locks += lockScope.locks();
        // These MIDI counts show the blocks really produced output, so the zero counts below are
        // not met by silent blocks.
        blocksWithMidi += h.midi.isEmpty() ? 0 : 1;
        midiEvents += h.midi.getNumEvents();
    };

    // Sizes are picked by i % 7, so i = 4 runs a 0-sample block and i = 1 runs a 1-sample block.
    const int blockSizes[] { 512, 1, 64, 2048, 0, 333, 4096 };
    countedBlock (512); // the very first block counts too

    for (int i = 0; i < 600; ++i)
    {
        // Everything outside processBlock runs here, on this thread, between the counted blocks.
        if (i % 15 == 0)
        {
            // Every 15 blocks the next pattern is set: i = 0 sets pattern 0, i = 15 sets pattern
            // 1, and i = 60 sets the crowded one.
            ASSERT_TRUE (h.processor.setPattern (patterns[(size_t) (i / 15) % patterns.size()]));
        }

        // Transport runs from i % 40 == 0 to i % 40 == 25, and the host plays from i % 100 == 50
        // to i % 100 == 80.
        if (i % 40 == 0)
            h.processor.setTransport (true);

        if (i % 40 == 25)
            h.processor.setTransport (false);

        if (i % 100 == 50)
            h.host.playAt (4.0, 128.0);

        if (h.host.playing)
            h.host.ppq = *h.host.ppq + (i % 9 == 0 ? 17.0 : 0.01); // mostly steady, with jumps

        if (i % 100 == 80)
            h.host.stop();

        // Sound alternates: i = 10 sets 0 and i = 40 sets 1.
        if (i % 30 == 10)
            h.processor.setParameterById ("sound", (i / 30) % 2);

        // Tone becomes 200 + i, so i = 35 sets 235.
        if (i % 70 == 35)
            h.processor.setParameterById ("tone", 200.0 + i);

        if (i == 300)
            h.writeRawValue ("drive", std::numeric_limits<float>::quiet_NaN());

        countedBlock (blockSizes[(size_t) i % std::size (blockSizes)]);
    }

    EXPECT_GT (blocksWithMidi, 20) << "the blocks did play";
    EXPECT_GT (midiEvents, 8192) << "a crowded block filled the event list";
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    EXPECT_EQ (locks, 0u) << "no mutex either; the pattern hand-over only tries a spin lock";
}

TEST (ProcessorConcurrency, StressWritersReadersAndTheAudioThread)
{
    const auto harness = makeOnMessageThread<ProcessorHarness> (48000.0);
    auto& h = *harness;
    auto& processor = h.processor;

    const auto patterns = playablePatterns();
    const std::vector<juce::String> uiTexts { R"({"v":1,"style":"trap"})", R"({"v":1,"style":"drill","bars":4})",
                                              R"({"v":1,"chords":["Am","F","C","G"],"seed":123456})" };

    // Chunks with their own parameters, pattern and ui text, written by another processor.
    std::vector<juce::MemoryBlock> chunks;
    // chunkParams[i] keeps source i's parameters, so the final check can name the chunk restored
    // last.
    std::vector<std::map<std::string, double>> chunkParams;

    for (int i = 0; i < 4; ++i)
    {
        const auto source = makeOnMessageThread<BoomwrightProcessor>();
        // Tune -6 + 4 * i gives -6, -2, 2 and 6, and sound alternates 0 and 1.
        source->setParameterById ("preset", i);
        source->setParameterById ("tune", -6 + 4 * i);
        source->setParameterById ("sound", i % 2);
        source->setPattern (patterns[(size_t) i]);
        source->setUiState (uiTexts[(size_t) i % uiTexts.size()]);
        chunks.push_back (chunkOf (*source));
        chunkParams.push_back (paramsOf (*source));
    }

    // Reads must return a whole stored text exactly. Anything else, such as a mix of two writes,
    // fails the set lookup.
    const std::set<juce::String> knownPatterns (patterns.begin(), patterns.end());
    const std::set<juce::String> knownUi (uiTexts.begin(), uiTexts.end());

    // The audio thread flags any event whose note number is not in some playable pattern.
    std::set<int> knownNotes;

    for (const auto& text : patterns)
    {
        bw::LoopPattern pattern;
        ASSERT_TRUE (bw::parsePattern (text, pattern));

        for (const auto& note : pattern.notes)
            knownNotes.insert (note.note);
    }

    constexpr int iterations = 2000;
    // Starts at 5 to match the five writers pushed below. The audio loop ends only once all have
    // finished and at least 200 blocks have run.
    std::atomic<int> writersLeft { 5 };
    std::atomic<int> badBlocks { 0 }, badReads { 0 }, blocks { 0 };

    std::thread audio ([&] {
        // Every 50 blocks the host restarts at b / 10 beats (b = 50 gives 5.0) and stops 30 blocks
        // later. Meanwhile ppq moves by one 256-sample block.
        for (int b = 0; writersLeft.load() > 0 || b < 200; ++b)
        {
            if (b % 50 == 0)
                h.host.playAt (b / 10.0, 120.0);
            else if (b % 50 == 30)
                h.host.stop();
            else if (h.host.playing)
                h.host.ppq = *h.host.ppq + 256 * ticksPerSample (120.0, 48000.0) / 480.0;

            h.process (256);
            ++blocks;

            for (const auto metadata : h.midi)
            {
                // A message that is not 3 bytes long gets status 0 and counts as bad. Only a
                // note-on or note-off with a known note inside the block passes.
                const auto status = metadata.numBytes == 3 ? metadata.data[0] : 0;
                const bool wellFormed = (status == 0x90 || status == 0x80) && metadata.samplePosition >= 0
                                        && metadata.samplePosition < 256 && knownNotes.count (metadata.data[1]) == 1;
                badBlocks += wellFormed ? 0 : 1;
            }

            // Every sample of channel 0 must be finite and within -1 to 1.
            for (int i = 0; i < 256; ++i)
                badBlocks += std::isfinite (h.audio (0)[i]) && std::abs (h.audio (0)[i]) <= 1.0f ? 0 : 1;
        }
    });

    const auto writer = [&] (auto body) {
        return std::thread ([&writersLeft, body] {
            for (int i = 0; i < iterations; ++i)
                body (i);

            // Decremented only after all iterations, so writersLeft reaches 0 when the last writer
            // is done.
            --writersLeft;
        });
    };

    std::vector<std::thread> threads;
    threads.push_back (writer ([&] (int i) {
        // Every seventh call (i = 6, 13, ...) sends zero bars, which must be refused; every other
        // call must be accepted.
        const auto accepted = processor.setPattern (i % 7 == 6 ? juce::String ("{\"bars\": 0}") : patterns[(size_t) i % patterns.size()]);
        badReads += accepted == (i % 7 != 6) ? 0 : 1;
    }));
    // The only writer that sets parameters, so after the joins the parameters come from its last
    // chunk.
    threads.push_back (writer ([&] (int i) { restore (processor, chunks[(size_t) i % chunks.size()]); }));
    threads.push_back (writer ([&] (int i) {
        // Every fifth ui text is broken JSON and must be refused.
        const auto stored = processor.setUiState (i % 5 == 4 ? juce::String ("{broken") : uiTexts[(size_t) i % uiTexts.size()]);
        badReads += stored == (i % 5 != 4) ? 0 : 1;
    }));
    // Transport is off when i % 3 == 0 and on otherwise.
    threads.push_back (writer ([&] (int i) { processor.setTransport (i % 3 != 0); }));
    threads.push_back (writer ([&] (int i) {
        const auto params = processor.paramsObject();
        // Nine properties, one per host parameter.
        badReads += params.getDynamicObject()->getProperties().size() == 9 ? 0 : 1;

        const auto chunk = chunkOf (processor);
        juce::MemoryInputStream stream (chunk, false);
        // A chunk holds the tag string followed by a JSON document. Its pattern and ui must each
        // be empty or exactly one known text.
        badReads += stream.readString() == "BOOMWRIGHT_1" ? 0 : 1;
        const auto document = bw::parseJsonObject (stream.readString());
        const auto pattern = document["pattern"].toString();
        const auto ui = document["ui"].toString();
        badReads += (pattern.isEmpty() || knownPatterns.count (pattern) == 1) ? 0 : 1;
        badReads += (ui.isEmpty() || knownUi.count (ui) == 1) ? 0 : 1;

        if (i % 2 == 0)
        {
            badReads += knownPatterns.count (processor.getPatternJson()) == 1 || processor.getPatternJson().isEmpty() ? 0 : 1;
            badReads += knownUi.count (processor.getUiJson()) == 1 || processor.getUiJson().isEmpty() ? 0 : 1;
        }
    }));

    for (auto& thread : threads)
        thread.join();

    audio.join();
    // Runs pending message-thread work before the results are checked.
    testing_support::flushMessageQueue();

    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_EQ (badReads.load(), 0);
    // The parameter check below expects chunk (2000 - 1) % 4 = 3, the state writer's last restore.
    EXPECT_GE (blocks.load(), 200);

    // Only the state writer set parameters: they hold its last chunk's values.
    EXPECT_EQ (paramsOf (processor), chunkParams[(iterations - 1) % chunks.size()]);

    // One writer at a time from here: the last write wins in every store.
    const auto finalPattern = patternMessage ({ { 0, 100, 99 } }, 1, 120.0);
    const juce::String finalUi = R"({"v":1,"final":true})";
    ASSERT_TRUE (processor.setPattern (finalPattern));
    ASSERT_TRUE (processor.setUiState (finalUi));
    h.host.stop();
    // With the host stopped and transport on, the next 256-sample block must hold exactly one
    // note-on: note 99 at sample 0.
    processor.setTransport (true);

    std::vector<MidiRecord> noteOns;

    for (const auto& record : h.run (256).midi)
        if (record.isNoteOn())
            noteOns.push_back (record);

    EXPECT_EQ (noteOns, (std::vector<MidiRecord> { noteOn (0, 99, 100) })) << "the last pattern is the one played";
    EXPECT_EQ (processor.getPatternJson(), finalPattern);
    EXPECT_EQ (processor.getUiJson(), finalUi);

    const auto copy = makeOnMessageThread<BoomwrightProcessor>();
    // The copy is restored from the processor's chunk and must reproduce its pattern, ui text and
    // parameters.
    restore (*copy, chunkOf (processor));
    EXPECT_EQ (copy->getPatternJson(), finalPattern);
    EXPECT_EQ (copy->getUiJson(), finalUi);
    EXPECT_EQ (paramsOf (*copy), paramsOf (processor));
}
