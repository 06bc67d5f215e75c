#pragma once

#include <array>
#include <cstddef>

/** The parameter and preset tables as the product defines them, written out here so that the tests check the
    code's own tables against them rather than against themselves. */
namespace engine_test
{
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    const char* label;
};

/** The nine host parameters in the order of creation. */
constexpr std::array<ExpectedParameter, 9> expectedParameters {{
    { "preset", "Preset",           0.0f,    5.0f,    0.0f, "" },
    { "sound",  "Built-in sound",   0.0f,    1.0f,    1.0f, "" },
    { "tune",   "Tune",           -12.0f,   12.0f,    0.0f, " st" },
    { "glide",  "Glide",            0.0f,  300.0f,   80.0f, " ms" },
    { "decay",  "Decay",            0.1f,    4.0f,    1.2f, " s" },
    { "punch",  "Punch",            0.0f,  100.0f,   35.0f, " %" },
    { "drive",  "Drive",            0.0f,  100.0f,    0.0f, " %" },
    { "tone",   "Tone",           200.0f, 8000.0f, 8000.0f, " Hz" },
    { "sub",    "Sub",              0.0f,  100.0f,   15.0f, " %" },
}};

/** The seven sound parameters: rows 2 to 8 of expectedParameters. */
constexpr int firstSoundParameter = 2;
constexpr int numSoundParameters = 7;

constexpr const ExpectedParameter& soundParameter (int i) { return expectedParameters[(std::size_t) (firstSoundParameter + i)]; }

struct ExpectedPreset
{
    const char* name;
    std::array<float, numSoundParameters> values; // tune, glide, decay, punch, drive, tone, sub
};

constexpr std::array<ExpectedPreset, 6> expectedPresets {{
    { "Clean",     { 0.0f,  80.0f, 1.2f,  35.0f,  0.0f, 8000.0f, 15.0f } },
    { "Hard",      { 0.0f,  60.0f, 0.9f,  80.0f, 35.0f, 6000.0f, 25.0f } },
    { "Distorted", { 0.0f,  70.0f, 1.5f,  60.0f, 85.0f, 4500.0f, 30.0f } },
    { "Long",      { 0.0f, 120.0f, 3.0f,  30.0f, 15.0f, 5000.0f, 20.0f } },
    { "Short",     { 0.0f,  40.0f, 0.35f, 55.0f, 20.0f, 7000.0f, 10.0f } },
    { "Detroit",   { 0.0f, 150.0f, 1.8f,  45.0f, 40.0f, 3500.0f, 35.0f } },
}};
} // namespace engine_test
