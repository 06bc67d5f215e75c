/*
 * Holds the instrument's parameters, presets, stored pattern and ui texts, and renders a bass
 * voice together with matching MIDI from the sequencer's events. Message-thread setters hand their
 * data to the audio thread through atomics, a spin-locked pair of pending and retired patterns,
 * and a critical section for the texts. Each processBlock takes any pending pattern, refreshes the
 * sound values, follows the host's play head or the processor's own transport, schedules the
 * block's events, and renders the voice between them. A preset the host automates is queued in
 * pendingPreset and applied by a timer poll on the message thread. The state chunk is a tag text
 * followed by a JSON document text, each ending in a zero byte.
 */
#include "Processorbw.h"

#include "Editorbw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{
// Slots in rawParamValues after the seven sound parameters: index 7 holds the preset choice and
// index 8 holds the sound switch.
constexpr int presetIndex = 7;
constexpr int soundIndex = 8;

// Holds a plain value to the row's range. For example, a glide of 500 becomes 300 and a tune of
// -20 becomes -12.
float clampToRow (double value, const bw::SoundParam& row)
{
    return juce::jlimit (row.minimum, row.maximum, (float) value);
}

/** The chunk's next zero-terminated text (or the rest of it), moving the cursor past it. Nothing when the
    bytes are not UTF-8: the framework's strings and its JSON reader would read past the end of a broken
    multi-byte character. */
std::optional<juce::String> readChunkText (const char*& cursor, const char* end)
{
    // When the chunk has no zero byte, terminator is end and the text runs to the chunk's end.
    const auto* terminator = std::find (cursor, end, '\0');
    const auto numBytes = (int) (terminator - cursor);

    if (! bw::isValidUtf8 (cursor, (size_t) numBytes))
        return std::nullopt;

    auto text = juce::String::fromUTF8 (cursor, numBytes);
    // Steps past the zero byte, or stops at end when there was none. A later call then finds zero
    // bytes to read.
    cursor = terminator == end ? end : terminator + 1;
    return text;
}

// Only int, int64 and double values count. A string such as "3" or a bool leaves value untouched
// and returns false, so that saved entry is skipped.
bool readNumberProperty (const juce::var& params, const juce::Identifier& key, double& value)
{
    const auto* object = params.getDynamicObject();

    if (object == nullptr || ! object->hasProperty (key))
        return false;

    const auto& property = object->getProperty (key);

    if (! (property.isInt() || property.isInt64() || property.isDouble()))
        return false;

    const auto number = (double) property;

    if (! std::isfinite (number))
        return false;

    value = number;
    return true;
}

/** A host's tempo held to a usable range; 0 when it gives none (missing, not above 0, or not finite). */
double heldHostTempo (double bpm)
{
    // For example, 0 or NaN gives 0 (no tempo), 5000 gives 1000 and 0.5 gives 1.
    return bpm > 0.0 && std::isfinite (bpm) ? juce::jlimit (bw::minHostBpm, bw::maxHostBpm, bpm) : 0.0;
}

/** A host's ppq position; 0 when it is missing, not finite or beyond any real song's length. */
double heldHostQuarters (double ppq)
{
    // NaN and infinity fail the comparison, so they also give 0.
    return std::abs (ppq) <= bw::maxHostQuarters ? ppq : 0.0;
}
} // namespace

// Writes the same bytes MidiBuffer keeps per event. The header is built byte by byte with memcpy
// because its array has no alignment for the int fields.
void bw::appendMidiMessage (juce::MidiBuffer& buffer, const juce::MidiMessage& message, int samplePosition)
{
    const auto numBytes = message.getRawDataSize();
    const auto position = (int32_t) samplePosition;
    const auto size = (uint16_t) numBytes;

    juce::uint8 header[sizeof position + sizeof size];
    std::memcpy (header, &position, sizeof position);
    std::memcpy (header + sizeof position, &size, sizeof size);

    buffer.data.addArray (static_cast<const juce::uint8*> (header), (int) sizeof header);
    buffer.data.addArray (message.getRawData(), numBytes);
}

BoomwrightProcessor::BoomwrightProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "BOOMWRIGHT", createParameterLayout())
{
    // Gives the voice a usable rate before the host calls prepareToPlay.
    voice.prepare (48000.0);
    voice.setDefaults();

    // scheduleEvents appends only while the vector's size is below its capacity, so this
    // reservation caps the events per block.
    events.reserve (bw::maxEventsPerBlock);

    for (size_t i = 0; i < bw::soundParams.size(); ++i)
        rawParamValues[i] = parameters.getRawParameterValue (bw::soundParams[i].id);

    rawParamValues[presetIndex] = parameters.getRawParameterValue ("preset");
    rawParamValues[soundIndex] = parameters.getRawParameterValue ("sound");

    // No parameter range reaches -1e9, so the first refresh finds every value changed and pushes
    // all of them to the voice.
    lastParamValues.fill (-1.0e9f);

    parameters.addParameterListener ("preset", this);
    startTimer (bw::fastPresetPollMs);
}

BoomwrightProcessor::~BoomwrightProcessor()
{
    parameters.removeParameterListener ("preset", this);
    stopTimer(); // a preset index still queued is dropped
}

// Builds the preset choice, the sound switch and seven continuous, linear float parameters. Every
// one uses version hint 1.
juce::AudioProcessorValueTreeState::ParameterLayout BoomwrightProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    juce::StringArray choices;

    for (auto* name : bw::presetNames)
        choices.add (name);

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "preset", 1 }, "Preset", choices, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "sound", 1 }, "Built-in sound", true));

    for (const auto& row : bw::soundParams)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { row.id, 1 },
                                                                 row.name,
                                                                 juce::NormalisableRange<float> (row.minimum, row.maximum, 0.0f, 1.0f),
                                                                 row.defaultValue,
                                                                 juce::AudioParameterFloatAttributes().withLabel (row.label)));
    return layout;
}

//==============================================================================
void BoomwrightProcessor::applyPreset (int index)
{
    // An out-of-range index is held to the table. For example, 9 becomes 5 and -3 becomes 0.
    index = juce::jlimit (0, bw::numPresets - 1, index);
    const auto& row = bw::presetTable[(size_t) index];

    // Makes parameterChanged ignore this function's own preset write, so that write does not queue
    // the same preset again.
    applyingState = true;
    setParameterPlain ("preset", index);

    for (size_t i = 0; i < bw::soundParams.size(); ++i)
        setParameterPlain (bw::soundParams[i].id, row[i]);

    applyingState = false;
}

void BoomwrightProcessor::setParameterPlain (const juce::String& id, double plainValue)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (id));

    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    // The plain value is snapped to the parameter's range, converted to 0..1 and reported to the
    // host.
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) plainValue)));
}

bool BoomwrightProcessor::setParameterById (const juce::String& id, double value)
{
    if (! std::isfinite (value))
        return false;

    if (id == "preset")
    {
        // Clamping before the int cast keeps huge values from overflowing int; applyPreset then
        // holds the index to 0..5.
        applyPreset ((int) juce::jlimit (-1.0e9, 1.0e9, value));
        return true;
    }

    if (id == "sound")
    {
        setParameterPlain ("sound", value >= 0.5 ? 1.0 : 0.0);
        return true;
    }

    for (const auto& row : bw::soundParams)
    {
        if (id == row.id)
        {
            setParameterPlain (id, clampToRow (value, row));
            return true;
        }
    }

    // The id matched no parameter.
    return false;
}

void BoomwrightProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Preset writes made by applyPreset or setStateInformation are skipped while applyingState is
    // set.
    if (parameterID != "preset" || applyingState)
        return;

    // May run on the audio thread (a host automating the preset): atomics only, no lock, no message.
    pendingPreset = (int) juce::jlimit (-1.0f, (float) bw::numPresets, newValue);

    // On the poll's own thread (the host's editing) the poll can be hurried without waiting for its idle pace.
    if (juce::Thread::getCurrentThreadId() == presetPollThread.load())
        startTimer (bw::fastPresetPollMs);
}

void BoomwrightProcessor::timerCallback()
{
    // Records the poll's thread so parameterChanged can tell when it may restart the timer
    // directly.
    presetPollThread = juce::Thread::getCurrentThreadId();

    // A poll that applies a preset returns to 20 ms. Idle polls double the wait up to the cap: 20,
    // 40, 80, 160, 320, then 500.
    const auto interval = applyPendingPreset() ? bw::fastPresetPollMs
                                               : std::min (2 * getTimerInterval(), bw::slowPresetPollMs);

    // Restarting only on a change keeps the countdown from being reset on every tick.
    if (interval != getTimerInterval())
        startTimer (interval);
}

bool BoomwrightProcessor::applyPendingPreset()
{
    // Taking and clearing in one step applies each queued index once. An index queued after this
    // line waits for the next poll.
    const auto index = pendingPreset.exchange (-1);

    if (index < 0)
        return false;

    applyPreset (index);
    return true;
}

juce::var BoomwrightProcessor::paramsObject() const
{
    // The var returned below owns the object. Values come straight from the parameter atomics as
    // plain values.
    auto* object = new juce::DynamicObject();

    for (size_t i = 0; i < bw::soundParams.size(); ++i)
        object->setProperty (bw::soundParams[i].id, (double) rawParamValues[i]->load());

    object->setProperty ("preset", (int) rawParamValues[presetIndex]->load());
    object->setProperty ("sound", rawParamValues[soundIndex]->load() >= 0.5f ? 1 : 0);
    return juce::var (object);
}

//==============================================================================
bool BoomwrightProcessor::setPattern (const juce::String& message)
{
    // Parsing into a heap copy here keeps allocation off the audio thread and outside the spin
    // lock.
    auto pattern = std::make_unique<bw::LoopPattern>();

    if (! bw::parsePattern (message, *pattern))
        return false;

    // The pattern's tempo takes effect at once, even before the audio thread swaps in the notes.
    patternBpm = pattern->bpm;

    {
        const juce::ScopedLock sl (textLock);
        patternJson = message;
    }

    const juce::SpinLock::ScopedLockType sl (patternLock);
    // Frees the storage that held the previous live pattern, so no memory is released on the audio
    // thread. A pending pattern the audio thread has not yet taken is replaced here, and the older
    // message is dropped.
    retiredPattern.reset();
    pendingPattern = std::move (pattern);
    return true;
}

bool BoomwrightProcessor::setUiState (const juce::String& text)
{
    // The length check runs before any parsing, so texts over 65536 characters are never parsed.
    if (text.length() > bw::maxUiStateLength)
        return false;

    if (! bw::isJsonObject (bw::parseJsonObject (text)))
        return false;

    const juce::ScopedLock sl (textLock);
    // The caller's text is stored as given, not re-serialised.
    uiJson = text;
    return true;
}

void BoomwrightProcessor::setTransport (bool run)
{
    // A run request also asks the audio thread to start again from tick 0. Stopping leaves the
    // position where it is.
    if (run)
        restartRequested.exchange (true);

    transportRunning.exchange (run);
}

juce::String BoomwrightProcessor::getPatternJson() const
{
    const juce::ScopedLock sl (textLock);
    return patternJson;
}

juce::String BoomwrightProcessor::getUiJson() const
{
    const juce::ScopedLock sl (textLock);
    return uiJson;
}

//==============================================================================
void BoomwrightProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto* document = new juce::DynamicObject();
    // From here documentVar owns the object, so it is released when the function returns.
    const juce::var documentVar (document);

    document->setProperty ("v", 1);
    document->setProperty ("pattern", getPatternJson());
    document->setProperty ("ui", getUiJson());
    document->setProperty ("params", paramsObject());

    // Passing false replaces destData's contents rather than appending to them.
    juce::MemoryOutputStream stream (destData, false);
    // writeString ends each text with a zero byte, the delimiter readChunkText looks for.
    stream.writeString (bw::stateTag);
    stream.writeString (juce::JSON::toString (documentVar, juce::JSON::FormatOptions {}
                                                               .withSpacing (juce::JSON::Spacing::singleLine)
                                                               .withMaxDecimalPlaces (15)));
}

void BoomwrightProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // An empty or null chunk changes nothing.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto* cursor = static_cast<const char*> (data);
    const auto* end = cursor + sizeInBytes;
    const auto tag = readChunkText (cursor, end);

    // A chunk without the tag is ignored completely.
    if (! tag.has_value() || *tag != bw::stateTag)
        return;

    const auto documentText = readChunkText (cursor, end);

    if (! documentText.has_value())
        return;

    const auto document = bw::parseJsonObject (*documentText);

    if (! bw::isJsonObject (document))
        return;

    // When "params" is missing it reads as a void var, and the current parameters are kept.
    const auto& params = document["params"];

    if (bw::isJsonObject (params))
    {
        // Stops parameterChanged from queuing the restored preset index.
        applyingState = true;
        pendingPreset = -1; // the restored values win over a preset change the host queued before

        double value = 0.0;

        if (readNumberProperty (params, "sound", value))
            setParameterPlain ("sound", value >= 0.5 ? 1.0 : 0.0);

        // The preset is written directly rather than through applyPreset, so the saved sound
        // values below are not overwritten by the preset's table.
        if (readNumberProperty (params, "preset", value))
            setParameterPlain ("preset", juce::jlimit (0.0, (double) (bw::numPresets - 1), value));

        for (const auto& row : bw::soundParams)
            if (readNumberProperty (params, row.id, value))
                setParameterPlain (row.id, clampToRow (value, row));

        applyingState = false;
    }

    // A pattern that fails to parse leaves the current pattern and its text in place.
    if (const auto& pattern = document["pattern"]; pattern.isString())
        setPattern (pattern.toString());

    if (const auto& ui = document["ui"]; ui.isString())
        setUiState (ui.toString());
}

//==============================================================================
void BoomwrightProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = BassVoice::clampRate (sampleRate); // the sequencer keeps time at the voice's rate
    voice.prepare (sampleRate);

    // The spare buffer's room is reserved once and kept until a host buffer takes it.
    if (! spareMidiHasRoom)
    {
        spareMidi.ensureSize ((size_t) bw::maxMidiBytesPerBlock);
        spareMidiHasRoom = true;
    }

    // Forces every sound value to be pushed again and forgets held notes. The next running block
    // then takes the host's position as new.
    lastParamValues.fill (-1.0e9f);
    noteHeld.fill (false);
    wasRunning = false;
}

void BoomwrightProcessor::takePendingPattern()
{
    // The audio thread never waits here. If the message thread holds the lock, the swap waits for
    // a later block.
    if (! patternLock.tryEnter())
        return;

    if (pendingPattern != nullptr && retiredPattern == nullptr)
    {
        // The live pattern takes the new contents, and the old contents move to retired for
        // setPattern to free on the message thread.
        std::swap (livePattern, *pendingPattern);
        retiredPattern = std::move (pendingPattern);
    }

    patternLock.exit();
}

void BoomwrightProcessor::refreshSoundValues()
{
    // The order must match soundParams: tune, glide, decay, punch, drive, tone, sub.
    float* voiceValues[] = { &voice.tune, &voice.glide, &voice.decay, &voice.punch,
                             &voice.drive, &voice.tone, &voice.sub };

    for (size_t i = 0; i < bw::soundParams.size(); ++i)
    {
        const auto value = rawParamValues[i]->load();

        if (value == lastParamValues[i])
            continue;

        // A non-finite value is not sent to the voice, but it is still recorded so it is not
        // checked again each block.
        if (std::isfinite (value))
        {
            *voiceValues[i] = juce::jlimit (bw::soundParams[i].minimum, bw::soundParams[i].maximum, value);
            voice.updateTone();
        }

        lastParamValues[i] = value;
    }
}

void BoomwrightProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    // Output starts from silence, and the host's incoming MIDI is discarded.
    buffer.clear();
    midi.clear();

    const auto numSamples = buffer.getNumSamples();

    if (numSamples < 1)
        return;

    // Must run before any MIDI is written in this block.
    makeRoomForMidi (midi);

    takePendingPattern();
    refreshSoundValues();

    // Play head and tempo.
    bool hostPlaying = false;
    double ppqPosition = 0.0;
    double hostTempo = 0.0;

    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            hostPlaying = position->getIsPlaying();
            ppqPosition = heldHostQuarters (position->getPpqPosition().orFallback (0.0));
            hostTempo = heldHostTempo (position->getBpm().orFallback (0.0));
        }
    }

    const auto hostGivesTempo = hostTempo > 0.0;
    hostBpm = hostTempo;
    const auto tempo = hostGivesTempo ? hostTempo : patternBpm.load();
    // 480 is ticks per quarter. For example, 140 bpm at 48000 Hz gives 140 / 60 * 480 / 48000 =
    // 0.02333 ticks per sample.
    const auto ticksPerSample = tempo / 60.0 * 480.0 / currentSampleRate;

    // Transport.
    if (hostPlaying)
        transportRunning = false;

    // A broken position restarts the loop instead of poisoning every later block.
    if (! std::isfinite (positionTicks))
        positionTicks = 0.0;

    // A restart requested by setTransport returns to tick 0 and ends notes sounding from the
    // earlier run.
    if (restartRequested.exchange (false))
    {
        positionTicks = 0.0;

        if (wasRunning)
            allNotesOff (midi);
    }

    const auto running = hostPlaying || transportRunning.load();
    const auto loopTicks = (double) livePattern.lengthTicks;
    events.clear();

    if (running && hostPlaying)
    {
        const auto hostTicks = ppqPosition * 480.0;

        if (! wasRunning)
        {
            // When playing starts, the position jumps to the host's position.
            positionTicks = hostTicks;
        }
        else if (! (wasHostPlaying && std::abs (hostTicks - positionTicks) <= 2.0 * ticksPerSample))
        {
            // Reached when the host moved by more than two samples' worth of ticks, or took over
            // from the own transport. Held notes end before the jump.
            allNotesOff (midi);
            positionTicks = hostTicks;
        }
    }

    if (running && loopTicks > 0.0 && ! livePattern.notes.empty())
        bw::scheduleEvents (livePattern, positionTicks, numSamples, ticksPerSample, events);

    // The position is folded into the loop for the editor. For example, 4000 ticks in a 1920-tick
    // loop gives 160; a negative position shows 0. Stopping ends held notes once.
    if (running)
        uiTick = loopTicks > 0.0 ? std::fmod (std::max (positionTicks, 0.0), loopTicks) : 0.0;
    else if (wasRunning)
        allNotesOff (midi);

    renderAndSendEvents (buffer, midi, numSamples);
    applyOutputGain (buffer, numSamples);

    // The voice renders into channel 0 only, so stereo output copies it to channel 1.
    if (buffer.getNumChannels() >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    // The position advances after rendering, so the next block begins where this one ended.
    if (running)
        positionTicks += numSamples * ticksPerSample;

    wasRunning = running;
    wasHostPlaying = hostPlaying;
    uiPlaying = running;
    uiHostPlaying = hostPlaying;
}

void BoomwrightProcessor::makeRoomForMidi (juce::MidiBuffer& midi)
{
    // Messages are only ever appended (all-notes-off at sample 0 first, then the sorted events), so writing
    // them needs no more than room. A host buffer without it gets the spare storage reserved in prepareToPlay;
    // only when that has been handed out already does the buffer grow here, as addEvent would grow it.
    if (midiStorageWithRoom != nullptr && midi.data.begin() == midiStorageWithRoom)
        return;

    if (spareMidiHasRoom)
    {
        midi.swapWith (spareMidi); // both are empty: the host's input was cleared
        spareMidiHasRoom = false;
    }
    else
    {
        midi.ensureSize ((size_t) bw::maxMidiBytesPerBlock);
    }

    // Remembers the storage, so later blocks with the same host buffer skip this step.
    midiStorageWithRoom = midi.data.begin();
}

void BoomwrightProcessor::renderAndSendEvents (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples)
{
    auto* out = buffer.getWritePointer (0);
    int pos = 0;

    for (const auto& event : events)
    {
        // Held between pos and the block end, so rendering never goes backwards or past the
        // buffer.
        const auto t = juce::jlimit (pos, numSamples, event.sampleOffset);

        if (t > pos)
        {
            voice.render (out + pos, t - pos);
            pos = t;
        }

        // An offset of numSamples becomes numSamples - 1, which keeps the message inside this
        // block.
        const auto samplePosition = juce::jlimit (0, numSamples - 1, event.sampleOffset);
        // Masking with 0x7f keeps the index within the 128 entries.
        auto& held = noteHeld[(size_t) (event.note & 0x7f)];

        if (event.isNoteOn)
        {
            voice.noteOn (event.note, (float) event.velocity / 127.0f, event.slide);
            bw::appendMidiMessage (midi, juce::MidiMessage::noteOn (1, event.note, (juce::uint8) event.velocity),
                                   samplePosition);
            held = true;
        }
        else if (held)
        {
            // Sends a note-off only for a note this processor turned on and still holds.
            voice.noteOff (event.note);
            bw::appendMidiMessage (midi, juce::MidiMessage::noteOff (1, event.note, (juce::uint8) 0), samplePosition);
            held = false;
        }
    }

    if (pos < numSamples)
        voice.render (out + pos, numSamples - pos);
}

void BoomwrightProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The sound switch gates only the audio. The MIDI is sent either way.
    const auto target = rawParamValues[soundIndex]->load() >= 0.5f ? 1.0f : 0.0f;

    if (target != lastOutputGain)
    {
        // Switching fades across the whole block, from 1 to 0 or back, rather than cutting at
        // once.
        buffer.applyGainRamp (0, 0, numSamples, lastOutputGain, target);
        lastOutputGain = target;
    }
    else if (target == 0.0f)
    {
        buffer.clear (0, 0, numSamples);
    }
}

void BoomwrightProcessor::allNotesOff (juce::MidiBuffer& midi)
{
    for (int note = 0; note < 128; ++note)
    {
        if (noteHeld[(size_t) note])
        {
            // Every note-off goes at sample 0, ahead of the block's scheduled events, which keeps
            // appended positions from decreasing.
            bw::appendMidiMessage (midi, juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), 0);
            noteHeld[(size_t) note] = false;
        }
    }

    voice.noteOff (-1);
}

//==============================================================================
const juce::String BoomwrightProcessor::getName() const { return "Boomwright"; }
void BoomwrightProcessor::releaseResources() {}
double BoomwrightProcessor::getTailLengthSeconds() const { return 4.0; }
bool BoomwrightProcessor::acceptsMidi() const { return true; }
bool BoomwrightProcessor::producesMidi() const { return true; }
bool BoomwrightProcessor::hasEditor() const { return true; }
int BoomwrightProcessor::getNumPrograms() { return 1; }
int BoomwrightProcessor::getCurrentProgram() { return 0; }
void BoomwrightProcessor::setCurrentProgram (int) {}
const juce::String BoomwrightProcessor::getProgramName (int) { return "Boomwright"; } // hosts list the one program by it
void BoomwrightProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* BoomwrightProcessor::createEditor()
{
    return new BoomwrightEditor (*this);
}

bool BoomwrightProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    // Both layouts work because processBlock copies channel 0 to a second channel only when one
    // exists.
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BoomwrightProcessor();
}
