// Offers arbitrary text as the page's ui state. A refused text must change nothing in the state chunk;
// a stored one must be kept exactly as given and touch nothing else.
#include "FuzzSupport.h"
#include "../native/engine/ProcessorState.h"
#include "Processorbw.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using engine_test::chunkOf;

namespace
{
juce::String paramsText (const BoomwrightProcessor& processor)
{
    return juce::JSON::toString (processor.paramsObject(), true);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI(); // never shut down: static destruction order at exit would break it
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    // One processor for all inputs (building one per input is slow); each input starts from the same ui text.
    static auto& processor = *new BoomwrightProcessor(); // never destroyed: the framework is never shut down either
    static const bool patternSet =
        processor.setPattern (R"({"v":1,"bars":1,"len":1920,"bpm":150,"style":"trap","notes":[[0,120,36,100,0]]})");
    FUZZ_REQUIRE (patternSet);
    FUZZ_REQUIRE (processor.setUiState (R"({"v":1,"style":"trap"})"));

    const auto before = chunkOf (processor);
    const auto patternBefore = processor.getPatternJson();
    const auto paramsBefore = paramsText (processor);

    if (! processor.setUiState (text))
    {
        FUZZ_REQUIRE (chunkOf (processor) == before);
        return 0;
    }

    FUZZ_REQUIRE (processor.getUiJson() == text);
    FUZZ_REQUIRE (text.length() <= bw::maxUiStateLength);
    FUZZ_REQUIRE (bw::isJsonObject (bw::parseJsonObject (text)));
    FUZZ_REQUIRE (processor.getPatternJson() == patternBefore);
    FUZZ_REQUIRE (paramsText (processor) == paramsBefore);
    return 0;
}
