// The disk side of the file flows, without dialogs: the name cleaner, the drum-file checks, the save write.
#include "FileFlowsbw.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct NameCase
{
    const char* given;
    const char* expected;
};

TEST (SanitiseFileName, KeepsOnlySafeCharacters)
{
    // Path separators, quotes, shell signs and non-ASCII bytes are dropped, and outer blanks are
    // trimmed. A result that is empty or starts with a dot becomes "Boomwright.mid". In
    // "beats/../../x.mid" only the slashes go, and the result no longer starts with a dot, so it
    // is kept. " /.mid" trims and drops to ".mid", so it falls back. No extension is ever added.
    const NameCase cases[] = {
        { "Trap 808 (Cm) #2_v-1.mid", "Trap 808 (Cm) #2_v-1.mid" },
        { "a/b\\c:d.mid", "abcd.mid" },
        { "../../etc/passwd", "Boomwright.mid" },
        { "beats/../../x.mid", "beats....x.mid" },
        { "..", "Boomwright.mid" },
        { ".hidden.mid", "Boomwright.mid" },
        { "Caf\xc3\xa9 Beat.mid", "Caf Beat.mid" },
        { "   spaced.mid  ", "spaced.mid" },
        { "\"quoted\"|<>?*.mid", "quoted.mid" },
        { "", "Boomwright.mid" },
        { "\xe2\x99\xaa\xe2\x99\xaa", "Boomwright.mid" },
        { "no extension", "no extension" },
        { " /.mid", "Boomwright.mid" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bw::sanitiseFileName (juce::String::fromUTF8 (c.given)), juce::String (c.expected)) << c.given;
}

TEST (SanitiseFileName, CutsLongNamesWithoutTrimmingAgain)
{
    // Names longer than 120 characters are cut to 120.
    EXPECT_EQ (bw::sanitiseFileName (juce::String::repeatedString ("a", 200)), juce::String::repeatedString ("a", 120));

    // The cut at 120 ends on the first of the two blanks. That blank stays, so trimming happens
    // only before the cut.
    const auto blankAt120 = juce::String::repeatedString ("b", 119) + "  tail";
    EXPECT_EQ (bw::sanitiseFileName (blankAt120), juce::String::repeatedString ("b", 119) + " ");
}

TEST (SavePattern, FollowsTheProposedExtension)
{
    // The dialog's pattern comes from the proposed file's extension; a file without one gets "*".
    EXPECT_EQ (bw::savePatternFor (juce::File ("/music/Boomwright.mid")), "*.mid");
    EXPECT_EQ (bw::savePatternFor (juce::File ("/music/no extension")), "*");
}

TEST (DecodeBase64, AcceptsOnlyStrictStandardBase64)
{
    struct Case
    {
        const char* text;
        bool decodes;
        std::string bytes;
    };

    // Only complete quartets decode. Padding must be one or two '=' at the end, and spaces,
    // newlines and characters outside the standard alphabet such as '-' are refused. The five-byte
    // case is built with an explicit length so its trailing zero byte is kept.
    const Case cases[] = {
        { "", true, "" },
        { "TVRoZA==", true, "MThd" },
        { "TVRoZAA=", true, std::string ("MThd\0", 5) },
        { "TVRo", true, "MTh" },
        { "TVRoZA=", false, {} },
        { "TVR", false, {} },
        { "TVRo ZA==", false, {} },
        { "TVRo\nZA==", false, {} },
        { "TV-o", false, {} },
        { "T===", false, {} },
        { "=VRo", false, {} },
    };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out;
        EXPECT_EQ (bw::decodeBase64 (c.text, out), c.decodes) << c.text;

        // The output stream is compared only when decoding succeeds; what a failed decode leaves
        // in it is not checked.
        if (c.decodes)
        {
            EXPECT_EQ (out.getMemoryBlock(), juce::MemoryBlock (c.bytes.data(), c.bytes.size())) << c.text;
        }
    }
}

class DrumFileTest : public testing::Test
{
protected:
    // Fills the file with bytes that change from one offset to the next, so a shifted or cut copy
    // cannot compare equal to the original.
    juce::File make (const juce::String& name, size_t size)
    {
        auto file = folder.getFile().getChildFile (name);
        juce::MemoryBlock bytes (size);

        for (size_t i = 0; i < size; ++i)
            bytes[i] = (char) (i * 7 + 3);

        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // The temporary file gives only a unique path. SetUp makes it a folder, and TearDown deletes
    // it with everything inside.
    juce::TemporaryFile folder;

    void SetUp() override { folder.getFile().createDirectory(); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

TEST_F (DrumFileTest, AcceptsOnlyMidiFilesUpToTwoMebibytes)
{
    struct Case
    {
        const char* name;
        size_t size;
        bool accepted;
    };

    // The last extension must be .mid or .midi in any case, and the file must not be empty. A file
    // of exactly maxPickedMidiBytes is accepted, and one byte more is refused.
    const Case cases[] = {
        { "drums.mid", 100, true },
        { "drums.MID", 100, true },
        { "drums.Midi", 100, true },
        { "drums.mid.txt", 100, false },
        { "drums.mid2", 100, false },
        { "drums", 100, false },
        { "empty.mid", 0, false },
        { "exact.mid", (size_t) bw::maxPickedMidiBytes, true },
        { "over.mid", (size_t) bw::maxPickedMidiBytes + 1, false },
    };

    for (const auto& c : cases)
    {
        const auto file = make (c.name, c.size);
        const auto answer = bw::readDrumMidiAnswer (file);

        if (! c.accepted)
        {
            // A refusal is a var holding an empty string, not a void var.
            EXPECT_EQ (answer, juce::var (juce::String())) << c.name;
            continue;
        }

        ASSERT_TRUE (answer.isObject()) << c.name;
        EXPECT_EQ (answer["name"].toString(), juce::String (c.name));

        juce::MemoryOutputStream decoded;
        ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, answer["data"].toString()));
        juce::MemoryBlock original;
        file.loadFileAsData (original);
        EXPECT_EQ (decoded.getMemoryBlock(), original) << c.name;
        // The base64 data must decode to the file's exact bytes and come as one unbroken line.
        EXPECT_FALSE (answer["data"].toString().containsAnyOf ("\r\n ")) << c.name;
    }
}

TEST_F (DrumFileTest, RefusesCancelMissingFileAndFolder)
{
    // A folder whose name looks like a MIDI file must still be refused.
    const auto subFolder = folder.getFile().getChildFile ("beats.mid");
    subFolder.createDirectory();

    // The path-less File of the cancel case, a missing file and the folder are all refused with
    // the empty-string answer.
    EXPECT_EQ (bw::readDrumMidiAnswer (juce::File()), juce::var (juce::String()));
    EXPECT_EQ (bw::readDrumMidiAnswer (folder.getFile().getChildFile ("missing.mid")), juce::var (juce::String()));
    EXPECT_EQ (bw::readDrumMidiAnswer (subFolder), juce::var (juce::String()));
}

TEST_F (DrumFileTest, SaveReplacesTheFileOrLeavesItAsItWas)
{
    const juce::MemoryBlock bytes ("MThd\0\0\0\6", 8);
    const auto existing = make ("old.mid", 50);

    // On success the answer is the written file's full path, and the 50 old bytes are wholly
    // replaced by the 8 new ones.
    EXPECT_EQ (bw::writeSavedFileAnswer (existing, bytes), juce::var (existing.getFullPathName()));
    juce::MemoryBlock written;
    existing.loadFileAsData (written);
    EXPECT_EQ (written, bytes);

    EXPECT_EQ (bw::writeSavedFileAnswer (juce::File(), bytes), juce::var (juce::String()));

    // A folder with files in it cannot be replaced by a file: it stays, and nothing else is written.
    const auto blocked = folder.getFile().getChildFile ("blocked.mid");
    ASSERT_TRUE (blocked.createDirectory());
    ASSERT_TRUE (blocked.getChildFile ("inside").replaceWithText ("x"));
    EXPECT_EQ (bw::writeSavedFileAnswer (blocked, bytes).toString(), juce::String());
    EXPECT_TRUE (blocked.isDirectory());
    // findFiles counts plain files at the top level only. The single entry is old.mid, so no stray
    // file was written beside the blocked folder.
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles), 1);
}
} // namespace
