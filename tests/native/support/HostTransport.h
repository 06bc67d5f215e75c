#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace testing_support
{
/** A host's transport at a steady tempo, its place counted in samples. The test, or an audio thread of its
    own, starts and stops it and moves it on block by block. */
class HostTransport final : public juce::AudioPlayHead
{
public:
    HostTransport (double sampleRateToUse, double bpmToUse) : sampleRate (sampleRateToUse), bpm (bpmToUse) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setPpqPosition ((double) samplePosition / sampleRate * bpm / 60.0);
        info.setTimeInSamples (samplePosition);
        return info;
    }

    std::atomic<bool> playing { false };
    std::atomic<int64_t> samplePosition { 0 };

private:
    const double sampleRate, bpm;
};
} // namespace testing_support
