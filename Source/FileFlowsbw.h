#pragma once

#include <juce_core/juce_core.h>

// The disk side of the editor's file flows: the checks behind the Open dialog, the write behind the Save
// dialog and the drag-out, and the file-name cleaner they share. The dialogs themselves are members of
// BoomwrightEditor (FileFlowsbw.cpp).
namespace bw
{
constexpr juce::int64 maxPickedMidiBytes = 2097152;
constexpr int maxFileNameLength = 120;

inline const char* const defaultMidiFileName = "Boomwright.mid";
inline const char* const drumMidiDialogTitle = "Pick your Chordmill drums (the Drums MIDI)";
inline const char* const drumMidiPatterns = "*.mid;*.midi";
inline const char* const saveDialogTitle = "Save";

/** Keeps only letters A-Z and a-z, digits, blank and "-_.()#", trims blanks, replaces an empty name or one
    beginning with "." by "Boomwright.mid", and cuts the result to 120 characters. */
juce::String sanitiseFileName (const juce::String& name);

/** Decodes standard Base64 into out; false on any character outside the alphabet and "=", or on a short
    last group. The empty text decodes to no bytes. */
bool decodeBase64 (const juce::String& text, juce::MemoryOutputStream& out);

/** The answer for a picked drum MIDI file: {name, data} with the bytes in Base64 when the file has the
    extension .mid or .midi (any letter case), holds 1 to 2 MiB bytes and is read whole; else the empty
    text. An empty file (a cancelled dialog) gives the empty text too. */
juce::var readDrumMidiAnswer (const juce::File& file);

/** Replaces the file's contents with the bytes and answers its full path, or the empty text when the file
    is empty (a cancelled dialog) or cannot be written; a file that cannot be written stays as it was. */
juce::var writeSavedFileAnswer (const juce::File& file, const juce::MemoryBlock& bytes);

/** The Save dialog's pattern for a proposed file: "*" and its extension, or "*" alone. */
juce::String savePatternFor (const juce::File& target);
} // namespace bw
