// The file flows end to end: the page's request, the real (framework-drawn) dialog driven as a user would,
// the file on disk read back by an independent MIDI reader, and the page's answer.
#include "Dialogs.h"
#include "FileFlowsbw.h"
#include "SharedEditorTest.h"

#include <array>

namespace
{
using namespace editor_test;

/** A two-track MIDI file with one note, as the page writes it. */
juce::MemoryBlock smallMidiFile (int note)
{
    juce::MidiMessageSequence track;
    // Puts one note on channel 1, at velocity 100 from tick 0 to tick 240.
    track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, note), 240.0);
    juce::MidiMessageSequence conductor;
    // 500000 µs per quarter note is 120 BPM; the tempo sits on its own conductor track, written
    // first.
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

    juce::MidiFile file;
    // 480 ticks per quarter is what mido reports as ticks_per_beat, the leading "480" of every
    // expected reader answer.
    file.setTicksPerQuarterNote (480);
    file.addTrack (conductor);
    file.addTrack (track);
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

/** The notes an independent reader (Python's mido) finds in the file, as "note:velocity" words. */
juce::String notesReadByMido (const juce::File& file)
{
    juce::ChildProcess reader;
    // Prints ticks per beat, then note:velocity for every note_on in every track. The note-off is
    // a different message type, so a one-note file gives a single word.
    const juce::StringArray command { "/usr/bin/python3", "-c",
        "import mido,sys\nm=mido.MidiFile(sys.argv[1])\n"
        "print(m.ticks_per_beat, ' '.join('%d:%d' % (e.note, e.velocity) for t in m.tracks for e in t if e.type == 'note_on'))",
        file.getFullPathName() };

    if (! reader.start (command))
        return "mido did not start";

    const auto output = reader.readAllProcessOutput().trim();
    // A failing reader returns its output with a prefix, so a mismatch shows the error text.
    return reader.getExitCode() == 0 ? output : "mido failed: " + output;
}

juce::File dragFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Boomwright");
}

class DialogTest : public SharedEditorTest
{
protected:
    void SetUp() override
    {
        SharedEditorTest::SetUp();
        folder.createDirectory();
    }

    void TearDown() override
    {
        // Cancels any dialog left open, trying up to five times, so a failed test does not leave a
        // dialog that the next test would count.
        for (int i = 0; i < 5 && countFileDialogs() > 0; ++i)
            cancelFileDialog(), waitForFileDialogs (0);

        folder.deleteRecursively();
    }

    // A random hex suffix gives every test its own empty folder.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("bw-dialogs-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
};

TEST_F (DialogTest, SaveWritesExactlyTheDecodedBytes)
{
    const auto bytes = smallMidiFile (36);
    const auto target = folder.getChildFile ("My 808.mid");
    // startCall returns an id without waiting, because the answer only arrives once the dialog is
    // completed.
    const auto id = session->page().startCall ("bwSaveFile", argsOf ("My 808.mid", juce::Base64::toBase64 (bytes.getData(), bytes.getSize())));

    ASSERT_TRUE (waitForFileDialogs (1));
    EXPECT_EQ (fileDialogTitle(), "Save");
    ASSERT_TRUE (chooseInFileDialog (target));

    const auto answer = session->page().answerOf (id);
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->toString(), target.getFullPathName());

    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    // The file must hold exactly the decoded base-64 bytes, and mido must read note 36 at velocity
    // 100 from them.
    EXPECT_EQ (written, bytes);
    EXPECT_EQ (notesReadByMido (target), "480 36:100");
}

TEST_F (DialogTest, SaveOntoAnExistingFileAsksFirst)
{
    const auto target = folder.getChildFile ("existing.mid");
    target.replaceWithText ("old contents");
    const auto bytes = smallMidiFile (40);
    const auto id = session->page().startCall ("bwSaveFile", argsOf ("existing.mid", juce::Base64::toBase64 (bytes.getData(), bytes.getSize())));

    ASSERT_TRUE (chooseInFileDialog (target));
    // The pause gives a premature write time to happen; the contents must stay unchanged until
    // Overwrite is pressed in the alert.
    pause (200);
    EXPECT_EQ (target.loadFileAsString(), "old contents") << "replaced before the user agreed";
    ASSERT_TRUE (pressAlertButton ("Overwrite"));

    const auto answer = session->page().answerOf (id);
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->toString(), target.getFullPathName());
    EXPECT_EQ (notesReadByMido (target), "480 40:100");
}

TEST_F (DialogTest, CancelledSaveWritesNothing)
{
    const auto bytes = smallMidiFile (36);
    const auto id = session->page().startCall ("bwSaveFile", argsOf ("cancelled.mid", juce::Base64::toBase64 (bytes.getData(), bytes.getSize())));

    ASSERT_TRUE (cancelFileDialog());
    const auto answer = session->page().answerOf (id);
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (toJson (*answer), "\"\"");
    // A cancelled save answers the empty string and leaves the test folder empty.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (DialogTest, PickAnswersTheDrumFileOrTheEmptyText)
{
    struct Case
    {
        const char* name;
        long size;  // -1: a small MIDI file
        bool accepted;
    };

    // A case is accepted only with a .mid extension in any letter case, a non-zero size, and at
    // most bw::maxPickedMidiBytes. "drums.midi.txt" fails on its extension, and one byte over the
    // limit is refused.
    const Case cases[] = {
        { "Drums.MID", -1, true },
        { "drums.midi.txt", -1, false },
        { "empty.mid", 0, false },
        { "exact.mid", (long) bw::maxPickedMidiBytes, true },
        { "huge.mid", (long) bw::maxPickedMidiBytes + 1, false },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.name);
        auto bytes = smallMidiFile (36);

        // setSize with zeroing truncates the generated file or pads it with zero bytes to the
        // case's size.
        if (c.size >= 0)
            bytes.setSize ((size_t) c.size, true);

        // A zero-size case still needs a file on disk for the dialog to choose.
        if (bytes.isEmpty())
            file.create();
        else
            file.replaceWithData (bytes.getData(), bytes.getSize());
        const auto id = session->page().startCall ("bwPickMidi", "[]");
        ASSERT_TRUE (waitForFileDialogs (1)) << c.name;
        EXPECT_EQ (fileDialogTitle(), "Pick your Chordmill drums (the Drums MIDI)");
        ASSERT_TRUE (chooseInFileDialog (file)) << c.name;

        const auto answer = session->page().answerOf (id, 30000);
        ASSERT_TRUE (answer.has_value()) << c.name;

        if (! c.accepted)
        {
            EXPECT_EQ (toJson (*answer), "\"\"") << c.name;
            continue;
        }

        EXPECT_EQ ((*answer)["name"].toString(), c.name);
        juce::MemoryOutputStream decoded;
        ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, (*answer)["data"].toString()));
        // The decoded data must match byte for byte, including any zero padding.
        EXPECT_EQ (decoded.getMemoryBlock(), bytes);
    }

    // Cancelling a pick answers the empty string.
    const auto id = session->page().startCall ("bwPickMidi", "[]");
    ASSERT_TRUE (cancelFileDialog());
    const auto cancelled = session->page().answerOf (id);
    ASSERT_TRUE (cancelled.has_value());
    EXPECT_EQ (toJson (*cancelled), "\"\"");
}

TEST_F (DialogTest, NewDialogReplacesTheOneInFlight)
{
    const auto bytes = smallMidiFile (36);
    const auto data = juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    const auto drums = folder.getChildFile ("drums.mid");
    drums.replaceWithData (bytes.getData(), bytes.getSize());

    // Open replaced by Open.
    const auto firstPick = session->page().startCall ("bwPickMidi", "[]");
    ASSERT_TRUE (waitForFileDialogs (1));
    const auto secondPick = session->page().startCall ("bwPickMidi", "[]");
    pause (300);
    // A second pick while one is open still leaves a single dialog on screen.
    EXPECT_EQ (countFileDialogs(), 1);

    // Open replaced by Save, Save replaced by Open: the replaced save writes nothing.
    const auto save = session->page().startCall ("bwSaveFile", argsOf ("replaced.mid", data));
    pause (300);
    EXPECT_EQ (countFileDialogs(), 1);
    EXPECT_EQ (fileDialogTitle(), "Save");
    const auto lastPick = session->page().startCall ("bwPickMidi", "[]");
    pause (300);
    EXPECT_EQ (countFileDialogs(), 1);
    ASSERT_TRUE (chooseInFileDialog (drums));

    const auto answer = session->page().answerOf (lastPick);
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ ((*answer)["name"].toString(), "drums.mid");

    // None of the replaced calls may be answered, even after a further 300 ms wait.
    for (const int id : std::array<int, 3> { firstPick, secondPick, save })
        EXPECT_FALSE (session->page().answerOf (id, 300).has_value()) << "replaced call " << id << " was answered";

    // The replaced save writes nothing, neither to the music directory nor to the test folder,
    // which still holds only drums.mid.
    EXPECT_FALSE (juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("replaced.mid").exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (DialogTest, DragWritesTheDecodedBytesIntoTheDragFolder)
{
    const auto name = "bw drag " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    const auto first = smallMidiFile (36);
    const auto second = smallMidiFile (45);

    for (const auto& bytes : { first, second })
    {
        // Both drags use the same name, so the second drag's bytes replace the first drag's file.
        const auto answer = call ("bwStartDrag", argsOf ("Beats/../" + name + "\\x:y.mid", juce::Base64::toBase64 (bytes.getData(), bytes.getSize())));
        ASSERT_TRUE (answer.has_value());
        EXPECT_TRUE ((bool) *answer);
    }

    const auto written = dragFolder().getChildFile (bw::sanitiseFileName ("Beats/../" + name + "\\x:y.mid"));
    // Sanitising drops the slashes, the backslash and the colon but keeps the dots: "Beats/../" +
    // name + "\x:y.mid" becomes "Beats.." + name + "xy.mid".
    EXPECT_EQ (written.getFileName(), "Beats.." + name + "xy.mid");
    juce::MemoryBlock contents;
    ASSERT_TRUE (written.loadFileAsData (contents)) << written.getFullPathName();
    EXPECT_EQ (contents, second);
    EXPECT_EQ (notesReadByMido (written), "480 45:100");
    // A drag writes its file directly and opens no dialog.
    EXPECT_EQ (countFileDialogs(), 0);
    written.deleteFile();
}
} // namespace
