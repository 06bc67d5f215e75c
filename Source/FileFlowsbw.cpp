// Files between the page and the disk: the drum-MIDI Open dialog, the Save dialog and the drag of a MIDI
// file out of the window. One dialog is in flight at a time: a new one destroys the one before, whose
// request then stays unanswered.
#include "FileFlowsbw.h"

#include "Editorbw.h"

namespace bw
{
juce::String sanitiseFileName (const juce::String& name)
{
    // Example: " ../My:Beat?.mid " loses "/", ":" and "?", giving " ..MyBeat.mid ", and is trimmed
    // to "..MyBeat.mid"; since that begins with ".", it becomes "Boomwright.mid".
    auto cleaned = name.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -_.()#")
                       .trimCharactersAtStart (" ")
                       .trimCharactersAtEnd (" ");

    if (cleaned.isEmpty() || cleaned.startsWithChar ('.'))
        cleaned = defaultMidiFileName;

    // The cut comes last, so a name longer than 120 characters can lose its extension.
    return cleaned.substring (0, maxFileNameLength);
}

bool decodeBase64 (const juce::String& text, juce::MemoryOutputStream& out)
{
    return juce::Base64::convertFromBase64 (out, text);
}

juce::var readDrumMidiAnswer (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return juce::String();

    const auto extension = file.getFileExtension().toLowerCase();
    const auto size = file.getSize();

    // Name and size are checked before reading, so a folder or a file over 2097152 bytes is never
    // loaded.
    if ((extension != ".mid" && extension != ".midi") || size <= 0 || size > maxPickedMidiBytes
        || ! file.existsAsFile())
        return juce::String();

    juce::MemoryBlock bytes;

    // A file whose size changed between the check above and the read is refused.
    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() != size)
        return juce::String();

    auto* answer = new juce::DynamicObject();
    answer->setProperty ("name", file.getFileName());
    answer->setProperty ("data", juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
    return juce::var (answer);
}

juce::var writeSavedFileAnswer (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // An empty path short-circuits, so nothing is written for a cancelled dialog.
    if (file.getFullPathName().isEmpty() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
        return juce::String();

    return file.getFullPathName();
}

juce::String savePatternFor (const juce::File& target)
{
    // Example: "Beat.mid" gives "*.mid"; a target without an extension gives "*".
    return "*" + target.getFileExtension();
}
} // namespace bw

namespace
{
/** The decoded bytes of a file the page hands over, or nothing when the Base64 does not decode or is empty. */
std::optional<juce::MemoryBlock> decodeFileData (const juce::String& data)
{
    juce::MemoryOutputStream stream (256);

    // No bytes counts as failure, so an empty file is never saved or dragged out.
    if (! bw::decodeBase64 (data, stream) || stream.getDataSize() == 0)
        return std::nullopt;

    return stream.getMemoryBlock();
}
} // namespace

void BoomwrightEditor::pickDrumMidi (Completion complete)
{
    // Opens in the user's documents folder; the completion moves into the callback, which answers
    // once a file is picked or the dialog is cancelled.
    fileChooser = createDrumMidiChooser (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [complete = std::move (complete)] (const juce::FileChooser& chooser)
                              {
                                  readPickedDrumMidi (complete, chooser);
                              });
}

std::unique_ptr<juce::FileChooser> BoomwrightEditor::createDrumMidiChooser (const juce::File& startLocation)
{
    // A native dialog that does not browse into file packages and has no parent component.
    return std::make_unique<juce::FileChooser> (bw::drumMidiDialogTitle, startLocation, bw::drumMidiPatterns,
                                                true, false, nullptr);
}

void BoomwrightEditor::readPickedDrumMidi (const Completion& complete, const juce::FileChooser& chooser)
{
    complete (bw::readDrumMidiAnswer (chooser.getResult()));
}

void BoomwrightEditor::saveMidiFile (const juce::String& name, const juce::String& data, Completion complete)
{
    // Decoded before the dialog opens, so bad data is answered at once with the empty text.
    auto bytes = decodeFileData (data);

    if (! bytes.has_value())
    {
        complete (juce::String());
        return;
    }

    // Proposed in the user's music folder under the cleaned name.
    const auto target = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                            .getChildFile (bw::sanitiseFileName (name));

    fileChooser = std::make_unique<juce::FileChooser> (bw::saveDialogTitle, target, bw::savePatternFor (target),
                                                       true, false, nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [bytes = std::move (*bytes), complete = std::move (complete)] (const juce::FileChooser& chooser)
                              {
                                  writeSavedFile (bytes, complete, chooser);
                              });
}

void BoomwrightEditor::writeSavedFile (const juce::MemoryBlock& bytes, const Completion& complete,
                                       const juce::FileChooser& chooser)
{
    complete (bw::writeSavedFileAnswer (chooser.getResult(), bytes));
}

void BoomwrightEditor::dragMidiFileOut (const juce::String& name, const juce::String& data)
{
    const auto bytes = decodeFileData (data);

    if (! bytes.has_value())
        return;

    dragFolder.createDirectory();
    // The same cleaned name overwrites the file left by an earlier drag.
    const auto target = dragFolder.getChildFile (bw::sanitiseFileName (name));

    // A failed write ends the drag silently; the page still gets true from bwStartDrag.
    if (! target.replaceWithData (bytes->getData(), bytes->getSize()))
        return;

    // The file is offered for copying, not moving, with this editor as the drag source.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ target.getFullPathName() }, false, this);
}
