#pragma once

#include "Processorbw.h"

#include <map>
#include <string>

/** Small readers and writers of a processor's state shared by the engine tests. */
namespace engine_test
{
inline juce::MemoryBlock chunkOf (BoomwrightProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restore (BoomwrightProcessor& processor, const juce::MemoryBlock& chunk)
{
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

/** The params object as a map from key to value. */
inline std::map<std::string, double> paramsOf (const BoomwrightProcessor& processor)
{
    std::map<std::string, double> values;
    const auto params = processor.paramsObject();

    for (const auto& [name, value] : params.getDynamicObject()->getProperties())
        values[name.toString().toStdString()] = (double) value;

    return values;
}
} // namespace engine_test
