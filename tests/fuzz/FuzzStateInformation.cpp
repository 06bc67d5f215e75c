// Restores arbitrary bytes as a state chunk into a processor that holds a pattern, a ui text and
// non-default parameters, then plays two blocks. Input that a restore cannot read must change nothing;
// whatever it does change must stay within what a chunk may hold.
#include "FuzzSupport.h"
#include "../native/engine/ProcessorState.h"
#include "Processorbw.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

using engine_test::chunkOf;

namespace
{
/** One processor for all inputs (building one per input is slow), brought back before every input to a
    pattern, a ui text and non-default parameters, so that any change a restore makes shows in its chunk. */
BoomwrightProcessor& knownProcessor()
{
    static auto& processor = *new BoomwrightProcessor(); // never destroyed: the framework is never shut down either
    static const auto knownChunk = [] {
        processor.setPattern (R"({"v":1,"bars":2,"len":3840,"bpm":96,"style":"drill","notes":[[0,240,36,110,0],[480,120,39,90,1]]})");
        processor.setUiState (R"({"v":1,"style":"drill","bars":2})");
        processor.setParameterById ("tune", 3.5);
        processor.setParameterById ("tone", 2500.0);
        processor.setParameterById ("sound", 0.0);
        return chunkOf (processor);
    }();

    processor.setStateInformation (knownChunk.getData(), (int) knownChunk.getSize());
    FUZZ_REQUIRE (chunkOf (processor) == knownChunk);
    return processor;
}

/** The document a restore reads from these bytes: the JSON object after the tag, else void. Each text runs to
    its zero byte (or the end) and is read only when it is valid UTF-8. */
juce::var readableDocument (const void* data, size_t size)
{
    const std::string_view chunk (static_cast<const char*> (data), size);
    const auto tagEnd = std::min (chunk.find ('\0'), chunk.size());

    if (chunk.substr (0, tagEnd) != bw::stateTag || tagEnd == chunk.size())
        return {};

    auto document = chunk.substr (tagEnd + 1);
    document = document.substr (0, document.find ('\0'));

    if (! bw::isValidUtf8 (document.data(), document.size()))
        return {};

    return bw::parseJsonObject (juce::String::fromUTF8 (document.data(), (int) document.size()));
}

/** The chunk writes each parameter's 32-bit value with at most 15 decimals, so the range is checked on the
    value read back as a 32-bit float. */
bool holdsNumberWithin (const juce::var& params, const char* key, float minimum, float maximum)
{
    const auto& value = params[key];
    const auto asFloat = (float) (double) value;
    return (value.isInt() || value.isInt64() || value.isDouble()) && asFloat >= minimum && asFloat <= maximum;
}

/** Checks the chunk's form and ranges and returns its document. */
juce::var checkChunk (const juce::MemoryBlock& chunk)
{
    const auto document = readableDocument (chunk.getData(), chunk.getSize());
    FUZZ_REQUIRE (bw::isJsonObject (document));
    FUZZ_REQUIRE (document["pattern"].isString() && document["ui"].isString());

    const auto& params = document["params"];
    FUZZ_REQUIRE (bw::isJsonObject (params));

    for (const auto& row : bw::soundParams)
        FUZZ_REQUIRE (holdsNumberWithin (params, row.id, row.minimum, row.maximum));

    FUZZ_REQUIRE (params["preset"].isInt() && holdsNumberWithin (params, "preset", 0.0f, (float) (bw::numPresets - 1)));
    FUZZ_REQUIRE (params["sound"].isInt() && holdsNumberWithin (params, "sound", 0.0f, 1.0f));

    const auto pattern = document["pattern"].toString();
    bw::LoopPattern parsed;
    FUZZ_REQUIRE (pattern.isEmpty() || bw::parsePattern (pattern, parsed));

    const auto ui = document["ui"].toString();
    FUZZ_REQUIRE (ui.isEmpty() || (ui.length() <= bw::maxUiStateLength && bw::isJsonObject (bw::parseJsonObject (ui))));
    return document;
}

void playTwoBlocks (BoomwrightProcessor& processor)
{
    processor.prepareToPlay (44100.0, 512);
    processor.setTransport (true);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 2; ++block)
        processor.processBlock (buffer, midi);

    processor.releaseResources();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI(); // never shut down: static destruction order at exit would break it
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& processor = knownProcessor();
    const auto before = chunkOf (processor);
    const auto earlier = checkChunk (before);

    processor.setStateInformation (data, (int) size);
    const auto after = chunkOf (processor);
    const auto restored = checkChunk (after);
    const auto input = readableDocument (data, size);

    if (! bw::isJsonObject (input))
    {
        FUZZ_REQUIRE (after == before);
        return 0;
    }

    // A text changes only to the input's text, and an acceptable input text is always taken.
    for (const auto* key : { "pattern", "ui" })
    {
        const auto& now = restored[key];
        FUZZ_REQUIRE (now == earlier[key] || (input[key].isString() && now == input[key]));
    }

    bw::LoopPattern parsed;

    if (input["pattern"].isString() && bw::parsePattern (input["pattern"].toString(), parsed))
        FUZZ_REQUIRE (restored["pattern"] == input["pattern"]);

    if (const auto& ui = input["ui"]; ui.isString() && ui.toString().length() <= bw::maxUiStateLength
                                      && bw::isJsonObject (bw::parseJsonObject (ui.toString())))
        FUZZ_REQUIRE (restored["ui"] == ui);

    playTwoBlocks (processor);
    return 0;
}
