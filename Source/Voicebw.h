#pragma once

#include <cstdint>

// The built-in 808 voice: one monophonic sine voice with attack, pitch sweep and click, glide, saturation,
// an octave-down sub, two tone low-passes and a look-ahead peak limiter.
//
// Plain data with fixed-size state: no allocation, no virtual functions, 32-bit float arithmetic throughout.
// The owner writes the seven sound values directly (then calls updateTone) and drives the voice from the
// audio thread with noteOn, noteOff and render. Call prepare before anything else.
struct BassVoice
{
    static constexpr int maxLookAhead = 256;          // delay line length: 2 ms at up to 128 kHz
    static constexpr int queueSize = maxLookAhead + 2; // window of W + 1 samples plus the one just appended
    static constexpr float limiterCeiling = 0.85f;    // peaks are steered to about -1.41 dBFS
    static constexpr float outputClamp = 0.8913f;     // every output sample is bounded to about -1 dBFS

    float sampleRate = 48000.0f;
    float toneCoeff = 0.0f;
    float limiterAttackCoeff = 0.0f;
    float limiterReleaseCoeff = 0.0f;
    float levelCoeff = 0.0f;

    // Sound values in parameter units: semitones, ms, s, %, %, Hz, %.
    float tune = 0.0f;
    float glide = 0.0f;
    float decay = 0.0f;
    float punch = 0.0f;
    float drive = 0.0f;
    float tone = 0.0f;
    float sub = 0.0f;

    bool active = false;    // sounding
    bool gate = false;      // note held
    bool attacking = false; // envelope rising in its 2 ms attack
    std::int32_t note = -1; // last note given to noteOn, after clamping

    float envelope = 0.0f;
    float attackStep = 0.0f;
    float phase = 0.0f;      // cycles, 0 <= phase < 1
    float subPhase = 0.0f;   // cycles, one octave below
    float clickPhase = 0.0f; // cycles of the 2 kHz click
    float clickLevel = 0.0f;
    float pitchEnv = 0.0f;   // semitones above the pitch, decaying after a strike
    float pitch = 60.0f;     // MIDI note number, fractional while gliding
    float targetPitch = 60.0f;
    float glideStep = 0.0f;  // semitones per sample; 0 when not gliding
    float level = 0.0f;
    float targetLevel = 0.0f;
    float lowpass1 = 0.0f;
    float lowpass2 = 0.0f;

    // Limiter: a delay line of lookAhead samples and a monotonic queue of wanted gains whose oldest entry is the
    // smallest wanted gain of the last lookAhead + 1 samples.
    std::int32_t lookAhead = 8;
    std::int32_t delayIndex = 0;
    std::int32_t queueHead = 0;
    std::int32_t queueTail = 0;
    std::int64_t sampleCount = 0;
    float limiterGain = 1.0f;
    float delayLine[maxLookAhead] {};
    std::int64_t queueStamps[queueSize] {};
    float queueGains[queueSize] {};

    // The rate the voice runs at when asked for this one: 8 kHz..384 kHz; a rate that is not a number gives 8 kHz.
    static double clampRate (double rate);

    // Clamps the rate with clampRate, computes the coefficients, silences the voice and resets the limiter.
    // Leaves the sound values alone.
    void prepare (double rate);

    // Tune 0, glide 80 ms, decay 1.2 s, punch 35 %, drive 0 %, tone 8 kHz, sub 15 %.
    void setDefaults();

    // Recomputes toneCoeff from tone (capped at 0.45 x sampleRate).
    void updateTone();

    // Strikes the note, or glides to it when slide is set and the voice is sounding.
    // level is 0..1; a finite level above 1 is read as a MIDI velocity, a non-finite one as 0.8.
    void noteOn (int newNote, float newLevel, bool slide);

    // Releases the gate when newNote is the sounding note or negative.
    void noteOff (int newNote);

    // Writes count mono samples to out (nothing at all when count <= 0).
    void render (float* out, int count);

    // One sample through the look-ahead limiter; the result lags the input by lookAhead samples.
    float limit (float x);

private:
    void resetLimiter();
    void strike (float newLevel);
};
