// The native functions the page calls through the web view's bridge, all on the message thread.
#include "Editorbw.h"

#include "Processorbw.h"

#include <cmath>

namespace
{
/** The address with every character that is not a plain URL character percent-encoded, and with "$", "`",
    "\" and '"' encoded too: on Linux the framework hands the address to a shell inside double quotes. */
juce::String shellSafeAddress (const juce::String& address)
{
    // The set includes "%", so escapes already in the address pass through unchanged.
    static const juce::String plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                      "-._~:/?#[]@!&'()*+,;=%";
    juce::String safe;

    // Walks the UTF-8 bytes, so a character outside ASCII becomes one escape per byte.
    for (auto byte : std::string (address.toRawUTF8()))
    {
        const auto c = (juce::juce_wchar) (unsigned char) byte;

        if (plain.containsChar (c))
            safe += juce::String::charToString (c);
        else
            safe += "%" + juce::String::toHexString ((int) (unsigned char) byte).paddedLeft ('0', 2).toUpperCase();
    }

    return safe;
}
} // namespace

void BoomwrightEditor::bwSetPattern (const Arguments& args, Completion complete)
{
    // Missing arguments are answered false without touching the processor.
    if (args.size() < 1)
    {
        complete (false);
        return;
    }

    complete (processorRef.setPattern (args[0].toString()));
}

void BoomwrightEditor::bwSetState (const Arguments& args, Completion complete)
{
    if (args.size() < 1)
    {
        complete (false);
        return;
    }

    complete (processorRef.setUiState (args[0].toString()));
}

void BoomwrightEditor::bwGetState (const Arguments&, Completion complete)
{
    complete (makeStateObject());
}

void BoomwrightEditor::bwPickMidi (const Arguments&, Completion complete)
{
    pickDrumMidi (std::move (complete));
}

void BoomwrightEditor::bwTransport (const Arguments& args, Completion complete)
{
    // A missing argument counts as false, and the answer is true whatever happened.
    processorRef.setTransport (args.size() >= 1 && (bool) args[0]);
    complete (true);
}

void BoomwrightEditor::bwSetParam (const Arguments& args, Completion complete)
{
    if (args.size() < 2)
    {
        complete (false);
        return;
    }

    // Read as a double whatever its type; the finiteness test below rejects NaN and infinities.
    const auto value = (double) args[1];
    const auto id = args[0].toString();

    if (! std::isfinite (value))
    {
        complete (false);
        return;
    }

    if (id == "preset")
    {
        // Truncated toward zero; the limits only keep the conversion defined, applyPreset clamps to 0..5.
        processorRef.applyPreset ((int) juce::jlimit (-1.0e9, 1.0e9, value));
        complete (true);
        return;
    }

    if (id == "sound")
    {
        // Any value from 0.5 up selects 1; anything below selects 0.
        processorRef.setParameterPlain ("sound", value >= 0.5 ? 1.0 : 0.0);
        complete (true);
        return;
    }

    for (const auto& row : bw::soundParams)
    {
        if (id == row.id)
        {
            const auto minimum = (double) row.minimum;
            const auto maximum = (double) row.maximum;
            // Clamped to the row's range: with 0 to 1, an input of 1.4 stores 1 and -2 stores 0.
            processorRef.setParameterPlain (id, value < minimum ? minimum : std::min (value, maximum));
            complete (true);
            return;
        }
    }

    // An id that matches nothing is answered false.
    complete (false);
}

void BoomwrightEditor::bwGetParams (const Arguments&, Completion complete)
{
    complete (processorRef.paramsObject());
}

void BoomwrightEditor::bwStartDrag (const Arguments& args, Completion complete)
{
    // Too few arguments skip the drag; the answer is true either way.
    if (args.size() >= 2)
        dragMidiFileOut (args[0].toString(), args[1].toString());

    complete (true);
}

void BoomwrightEditor::bwSaveFile (const Arguments& args, Completion complete)
{
    if (args.size() < 2)
    {
        complete (juce::String());
        return;
    }

    // The dialog answers later through the moved completion.
    saveMidiFile (args[0].toString(), args[1].toString(), std::move (complete));
}

void BoomwrightEditor::bwOpenUrl (const Arguments& args, Completion complete)
{
    const auto address = args.size() >= 1 ? args[0].toString() : juce::String();

    // Only https addresses are opened; anything else is ignored but still answered true.
    if (address.startsWith ("https://"))
        juce::URL (shellSafeAddress (address)).launchInDefaultBrowser();

    complete (true);
}

void BoomwrightEditor::bwHostName (const Arguments&, Completion complete)
{
    // The host's description as the framework detects it for this process.
    complete (juce::String (juce::PluginHostType().getHostDescription()));
}

void BoomwrightEditor::bwGetPos (const Arguments&, Completion complete)
{
    complete (makePositionObject());
}

// Bundles the UI state, the pattern and the parameters into the one object that bwGetState
// answers.
juce::var BoomwrightEditor::makeStateObject() const
{
    auto* state = new juce::DynamicObject();
    state->setProperty ("ui", processorRef.getUiJson());
    state->setProperty ("pattern", processorRef.getPatternJson());
    state->setProperty ("params", processorRef.paramsObject());
    return juce::var (state);
}
