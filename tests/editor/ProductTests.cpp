// The product from end to end, driven as a producer drives it: real clicks (XTEST) on the page in the built
// VST3's editor, loaded by JUCE's VST3 hosting, and in the built standalone application. What the clicks do
// is read back where a host or the application sees it: the state chunk, the MIDI of the blocks, the
// settings file. The reference for what the screen must show is an editor of this program.
#include "EditorSession.h"
#include "EditorTestApp.h"
#include "HostTransport.h"
#include "ProcessorHarness.h"
#include "ScreenGrab.h"
#include "StandaloneProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
namespace
{
using namespace editor_test;
using testing_support::HostTransport;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double hostBpm = 120.0;
constexpr int samplesPerTick = 50; // 120 BPM at 48 kHz
constexpr double matchingShare = 0.995;
const juce::Colour accent (0xfff0a43a);
const juce::Point<int> outOfTheWay { 1270, 1010 };

// ---------------------------------------------------------------- the pattern message and the MIDI it makes

struct Row
{
    int start, length, note, velocity, slide;
};

struct TimedMessage
{
    int64_t sample;
    std::vector<juce::uint8> bytes;

    bool operator== (const TimedMessage& other) const { return sample == other.sample && bytes == other.bytes; }
    bool isNoteOn() const { return bytes.size() == 3 && bytes[0] == 0x90; }
};

std::ostream& operator<< (std::ostream& os, const TimedMessage& m)
{
    os << m.sample << ":";

    for (auto b : m.bytes)
        os << " " << (int) b;

    return os;
}

std::vector<Row> rowsOf (const juce::var& message)
{
    std::vector<Row> rows;

    if (auto* notes = message["notes"].getArray())
        for (const auto& r : *notes)
            rows.push_back ({ (int) r[0], (int) r[1], (int) r[2], (int) r[3], (int) r[4] });

    return rows;
}

/** What a pattern message from the page must look like; empty when it does. */
juce::String faultsOf (const juce::var& message)
{
    const int bars = message["bars"];

    if ((int) message["v"] != 1)
        return "v is not 1";
    if (bars != 1 && bars != 2 && bars != 4)
        return "bars is not 1, 2 or 4";
    if ((int) message["len"] != bars * 1920)
        return "len is not bars x 1920";
    if (! juce::StringArray { "trap", "drill", "plugg", "rage", "boombap", "detroit" }.contains (message["style"].toString()))
        return "unknown style";
    if (rowsOf (message).empty())
        return "no notes";

    for (const auto& r : rowsOf (message))
        if (r.start < 0 || r.start >= bars * 1920 || r.length < 1 || r.velocity < 1 || r.velocity > 127)
            return "a row out of range";

    return {};
}

/** A canonical order for comparing MIDI: by sample, note-offs first, then by note (equal events of one sample
    may come in any order). */
void sortCanonically (std::vector<TimedMessage>& midi)
{
    std::sort (midi.begin(), midi.end(), [] (const auto& a, const auto& b) {
        return std::make_tuple (a.sample, a.bytes[0] == 0x90, a.bytes) < std::make_tuple (b.sample, b.bytes[0] == 0x90, b.bytes);
    });
}

/** The MIDI of one pass of the loop from its start, worked out from the message's rows at the host tempo. */
std::vector<TimedMessage> expectedLoop (const juce::var& message)
{
    const int loopTicks = message["len"];
    std::vector<TimedMessage> expected;

    for (const auto& r : rowsOf (message))
    {
        const auto offTick = std::min (r.start + r.length, loopTicks - 1);
        expected.push_back ({ (int64_t) r.start * samplesPerTick, { 0x90, (juce::uint8) r.note, (juce::uint8) r.velocity } });
        expected.push_back ({ (int64_t) offTick * samplesPerTick, { 0x80, (juce::uint8) r.note, 0 } });
    }

    sortCanonically (expected);
    return expected;
}

// ---------------------------------------------------------------- the host side

/** Runs the instance's blocks on a thread of its own, as a host's audio thread does (faster than real time),
    and records the MIDI that comes out, counted in samples since the start. */
class AudioThread
{
public:
    AudioThread (juce::AudioProcessor& instanceToRun, HostTransport& transportToUse)
        : instance (instanceToRun), transport (transportToUse)
    {
        instance.setPlayHead (&transport);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
        instance.setPlayHead (nullptr);
    }

    std::vector<TimedMessage> midi()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

    int64_t samplesDone() const { return done; }

private:
    void run()
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer buffer;

        while (! stop)
        {
            buffer.clear();
            instance.processBlock (audio, buffer);

            {
                const std::lock_guard<std::mutex> lock (mutex);

                for (const auto metadata : buffer)
                    recorded.push_back ({ done + metadata.samplePosition,
                                          std::vector<juce::uint8> (metadata.data, metadata.data + metadata.numBytes) });
            }

            done += blockSize;

            if (transport.playing)
                transport.samplePosition += blockSize;

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    juce::AudioProcessor& instance;
    HostTransport& transport;
    std::thread thread;
    std::atomic<bool> stop { false };
    std::atomic<int64_t> done { 0 };
    std::mutex mutex;
    std::vector<TimedMessage> recorded;
};

/** Plays the host transport from sample 0 for the given number of samples and records the MIDI. */
std::vector<TimedMessage> playHostTransport (juce::AudioPluginInstance& instance, int64_t samples)
{
    HostTransport transport (sampleRate, hostBpm);
    instance.setPlayHead (&transport);
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer buffer;
    std::vector<TimedMessage> midi;

    instance.processBlock (audio, buffer); // stopped: closes anything still held
    transport.playing = true;

    while (transport.samplePosition < samples)
    {
        buffer.clear();
        instance.processBlock (audio, buffer);

        for (const auto metadata : buffer)
            midi.push_back ({ transport.samplePosition + metadata.samplePosition,
                              std::vector<juce::uint8> (metadata.data, metadata.data + metadata.numBytes) });

        transport.samplePosition += blockSize;
    }

    transport.playing = false;
    buffer.clear();
    instance.processBlock (audio, buffer);
    instance.setPlayHead (nullptr);
    return midi;
}

juce::AudioPluginInstance* loadPreparedInstance()
{
    auto* instance = onMessageThreadResult ([]() -> juce::AudioPluginInstance* {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::SystemStats::getEnvironmentVariable ("BOOMWRIGHT_VST3", {}));

        if (found.isEmpty())
            return nullptr;

        juce::String error;
        auto created = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);

        if (created != nullptr)
        {
            created->setPlayConfigDetails (0, 2, sampleRate, blockSize);
            created->prepareToPlay (sampleRate, blockSize);
        }

        return created.release();
    });

    if (instance != nullptr)
        atShutdown ([instance] { delete instance; });

    return instance;
}

juce::AudioProcessorEditor* openEditor (juce::AudioPluginInstance& instance)
{
    return onMessageThreadResult ([&] {
        auto* editor = instance.createEditorIfNeeded();

        if (editor != nullptr)
        {
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        return editor;
    });
}

void closeEditor (juce::AudioPluginInstance& instance, juce::AudioProcessorEditor*& editor)
{
    if (editor == nullptr)
        return;

    onMessageThread ([&] { instance.editorBeingDeleted (editor); delete editor; });
    editor = nullptr;
    pause (300);
}

juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    onMessageThread ([&] { instance.getStateInformation (state); });
    return state;
}

/** The product's chunk inside a host state: the component state up to and including its second 0 byte (the
    tag's and the JSON's ends); the VST3 wrapper's trailer follows. */
juce::MemoryBlock chunkOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    const auto* bytes = static_cast<const char*> (component.getData());

    for (size_t i = 0, zeros = 0; i < component.getSize(); ++i)
        if (bytes[i] == 0 && ++zeros == 2)
            return juce::MemoryBlock (bytes, i + 1);

    return {};
}

/** The JSON document of a chunk that carries the product's tag; void otherwise. */
juce::var documentOf (const juce::MemoryBlock& chunk)
{
    const juce::String tag (bw::stateTag);

    if (chunk.getSize() <= (size_t) tag.length() + 1 || juce::String (static_cast<const char*> (chunk.getData())) != tag)
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + tag.length() + 1));
}

juce::var patternMessageOf (const juce::var& document)
{
    return juce::JSON::parse (document["pattern"].toString());
}

// ---------------------------------------------------------------- the screen

/** The huge Make 808 button: the longest run of the accent colour, far wider than anything else of that colour
    on a page without a pattern. */
std::optional<juce::Point<int>> makeButtonIn (const juce::Image& image)
{
    const auto run = longestRunOf (image, accent);

    if (! run || run->second < 200)
        return std::nullopt;

    return run->first;
}

/** A real click that then moves the pointer away, so that no hover look stays on the screen. */
bool clickAndLeave (juce::Point<int> place)
{
    const bool clicked = clickOnScreen (place);
    movePointerTo (outOfTheWay);
    pause (150);
    return clicked;
}

/** Turns the mouse wheel over the area until the page is at its end, then moves the pointer away. */
void scrollToTheEnd (juce::Rectangle<int> area)
{
    turnWheelAt (area.getCentre(), 40);
    movePointerTo (outOfTheWay);
}

/** The default page, and the place of the Play button on a page with a pattern scrolled to its end (the
    piano roll lies below the window's fold), in an editor of this program at the top left corner. */
struct ReferenceLayout
{
    juce::Image page;
    juce::Point<int> play;
};

const ReferenceLayout& referenceLayout()
{
    static const ReferenceLayout layout = [] {
        ReferenceLayout result;
        engine_test::ProcessorHarness harness;
        EditorSession session (harness.processor, { 0, 0 });

        if (! session.waitForPage())
            return result;

        movePointerTo (outOfTheWay);
        pause (500);
        result.page = grabScreen (session.screenArea());
        saveScreenshot (result.page, "product-reference-page");

        session.page().evaluate ("document.getElementById('make').click(); true");
        pause (300);
        const auto centre = session.page().evaluate (
            "(function () { window.scrollTo(0, document.documentElement.scrollHeight);"
            " var r = document.getElementById('play').getBoundingClientRect();"
            " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
        const auto viewOrigin = onMessageThreadResult ([&] { return session.webView().getBoundsInParent().getPosition(); });

        pause (300);
        saveScreenshot (grabScreen (session.screenArea()), "product-reference-scrolled");

        if (centre && centre->isArray())
            result.play = viewOrigin + juce::Point<int> ((int) (*centre)[0], (int) (*centre)[1]);

        return result;
    }();

    return layout;
}

// ---------------------------------------------------------------- the hosted plug-in

/** One instance of the built VST3 with its editor open at the top left corner, shared by the tests of the
    suite (loading a plug-in and its web view takes seconds). */
class ProductHosted : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        instance = loadPreparedInstance();
    }

    void SetUp() override
    {
        ASSERT_TRUE (referenceLayout().page.isValid()) << "the page did not load in this program's own editor";
        ASSERT_NE (instance, nullptr) << "the bundle named by BOOMWRIGHT_VST3 does not load";
    }

    static juce::Rectangle<int> editorArea()
    {
        return onMessageThreadResult ([] { return editor->getScreenBounds(); });
    }

    /** Opens the editor if it is closed and waits until it shows the loaded page. */
    static bool editorShown()
    {
        if (editor == nullptr && (editor = openEditor (*instance)) == nullptr)
            return false;

        const auto shown = grabUntil (editorArea, [] (const juce::Image& image) { return makeButtonIn (image).has_value(); });
        return makeButtonIn (shown).has_value();
    }

    /** The pattern message in the instance's state chunk; void while it holds none. */
    static juce::var heldPattern()
    {
        return patternMessageOf (documentOf (chunkOf (hostStateOf (*instance))));
    }

    /** Clicks Make 808 on the screen once the page shows, and waits until the chunk holds the page's pattern
        message (the page sends it 40 ms after the click). Gives it, or void. */
    static juce::var makeOnScreen()
    {
        if (! editorShown())
            return {};

        const auto before = heldPattern();
        const auto image = grabScreen (editorArea());
        const auto button = makeButtonIn (image);

        if (! button || ! clickAndLeave (editorArea().getPosition() + *button))
            return {};

        juce::var held;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            held = heldPattern();

            if (held.isObject() && juce::JSON::toString (held) != juce::JSON::toString (before))
                return held;

            pause (50);
        }

        return {};
    }

    /** Scrolls the page to its end with the mouse wheel, as a user does to reach the piano roll; true once
        the Play button shows where the reference has it. */
    static bool scrolledToPlay()
    {
        scrollToTheEnd (editorArea());
        // Above the button's label, inside its fill.
        const auto playAt = [] (const juce::Image& image) {
            return image.getPixelAt (referenceLayout().play.x, referenceLayout().play.y - 15) == accent;
        };
        const auto image = grabUntil (editorArea, playAt, 5000);
        saveScreenshot (image, "product-vst3-scrolled");
        return playAt (image);
    }

    static void clickPlay()
    {
        clickAndLeave (editorArea().getPosition() + referenceLayout().play);
    }

    static inline juce::AudioPluginInstance* instance = nullptr;
    static inline juce::AudioProcessorEditor* editor = nullptr;
};

TEST_F (ProductHosted, MakeClickedInTheEditorReachesTheChunkAndPlaysAtTheHostTempo)
{
    ASSERT_TRUE (heldPattern().isVoid()) << "a new instance holds no pattern";

    const auto message = makeOnScreen();
    ASSERT_TRUE (message.isObject()) << "the click on Make 808 did not reach the processor's state";
    EXPECT_EQ (faultsOf (message), juce::String());
    EXPECT_TRUE (juce::JSON::parse (documentOf (chunkOf (hostStateOf (*instance)))["ui"].toString()).isObject())
        << "the page's ui state follows the pattern";

    pause (300);
    saveScreenshot (grabScreen (editorArea()), "product-vst3-after-make");

    const int loopTicks = message["len"];
    auto played = playHostTransport (*instance, (int64_t) loopTicks * samplesPerTick);
    played.erase (std::remove_if (played.begin(), played.end(),
                                  [&] (auto& m) { return m.sample >= (int64_t) loopTicks * samplesPerTick; }),
                  played.end());
    sortCanonically (played);
    EXPECT_EQ (played, expectedLoop (message));

    const auto second = makeOnScreen();
    ASSERT_TRUE (second.isObject()) << "a second click on Make 808 did not reach the processor's state";
    EXPECT_NE (juce::JSON::toString (second), juce::JSON::toString (message)) << "a new seed gives a new pattern";
}

TEST_F (ProductHosted, PlayAndStopClickedInTheEditorDriveTheOwnTransport)
{
    auto message = heldPattern();

    if (! message.isObject())
        message = makeOnScreen();

    ASSERT_TRUE (message.isObject()) << "no pattern to play";
    ASSERT_TRUE (editorShown());

    const auto rows = rowsOf (message);
    const auto loopSamples = (int64_t) (int) message["len"] * samplesPerTick;
    const auto noteOnsOf = [] (const std::vector<TimedMessage>& midi) {
        std::vector<TimedMessage> ons;
        std::copy_if (midi.begin(), midi.end(), std::back_inserter (ons), [] (auto& m) { return m.isNoteOn(); });
        return ons;
    };

    ASSERT_TRUE (scrolledToPlay()) << "the Play button is not where the reference page has it";

    HostTransport transport (sampleRate, hostBpm); // stopped throughout
    AudioThread audio (*instance, transport);
    ASSERT_TRUE (eventually ([&] { return audio.samplesDone() > loopSamples; }, 20000));
    EXPECT_TRUE (noteOnsOf (audio.midi()).empty()) << "nothing plays while the host is stopped";

    clickPlay();
    ASSERT_TRUE (eventually ([&] { return noteOnsOf (audio.midi()).size() >= rows.size(); }, 10000))
        << "Play did not start the own transport";
    pause (200);
    saveScreenshot (grabScreen (editorArea()), "product-vst3-playing");

    // The first pass of the own transport starts at tick 0: its note-ons keep the rows' spacing at the tempo.
    const auto ons = noteOnsOf (audio.midi());
    std::vector<std::pair<int64_t, int>> heard, expected;
    const auto firstStart = std::min_element (rows.begin(), rows.end(), [] (auto& a, auto& b) { return a.start < b.start; })->start;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        heard.emplace_back (ons[i].sample - ons[0].sample, ons[i].bytes[1]);
        expected.emplace_back ((int64_t) (rows[i].start - firstStart) * samplesPerTick, rows[i].note);
    }

    std::sort (heard.begin(), heard.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (heard, expected);

    pause (800); // a click on the same place any sooner would make a double click
    clickPlay(); // now the Stop button
    const auto quietForALoop = [&] {
        const auto all = noteOnsOf (audio.midi());
        return ! all.empty() && audio.samplesDone() - all.back().sample > loopSamples + blockSize;
    };
    EXPECT_TRUE (eventually (quietForALoop, 10000)) << "Stop did not stop the own transport";
    saveScreenshot (grabScreen (editorArea()), "product-vst3-stopped");

    const auto midi = audio.midi();
    ASSERT_FALSE (midi.empty());
    EXPECT_EQ (midi.back().bytes[0], 0x80) << "the last message closes a held note";
}

TEST_F (ProductHosted, ProjectRestoredInAFreshInstanceShowsThePatternBack)
{
    auto message = heldPattern();

    if (! message.isObject())
        message = makeOnScreen();

    ASSERT_TRUE (message.isObject()) << "no pattern to save";
    const auto saved = hostStateOf (*instance);
    const auto chunk = chunkOf (saved);
    closeEditor (*instance, editor);

    // The same chunk in an editor of this program: the page says so and holds the pattern's rows. Its screen
    // is taken at the top and, with the piano roll and the status line, at the end.
    juce::Image reference, referenceEnd;
    {
        engine_test::ProcessorHarness harness;
        onMessageThread ([&] { harness.processor.setStateInformation (chunk.getData(), (int) chunk.getSize()); });
        EditorSession session (harness.processor, { 0, 0 });
        ASSERT_TRUE (session.waitForPage());

        const auto statusText = [&] { return session.page().evaluate ("document.getElementById('status').textContent").value_or ("").toString(); };
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        while (statusText() != "Back where you left off." && juce::Time::getMillisecondCounter() < deadline)
            pause (50);

        EXPECT_EQ (statusText(), "Back where you left off.");
        const auto shownRows = session.page().evaluate (
            "JSON.stringify(__BW.pattern.notes.map(function (n) { return [n.t, n.d, n.n, n.v, n.slide ? 1 : 0]; }))");
        ASSERT_TRUE (shownRows.has_value());
        EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (shownRows->toString()), true),
                   juce::JSON::toString (message["notes"], true));
        EXPECT_EQ ((int) session.page().evaluate ("__BW.pattern.bars").value_or (0), (int) message["bars"]);

        movePointerTo (outOfTheWay);
        pause (500);
        reference = grabScreen (session.screenArea());
        saveScreenshot (reference, "product-restored-reference");
        scrollToTheEnd (session.screenArea());
        pause (1000);
        referenceEnd = grabScreen (session.screenArea());
        saveScreenshot (referenceEnd, "product-restored-reference-end");
    }
    pause (300);

    auto* restored = loadPreparedInstance();
    ASSERT_NE (restored, nullptr);
    onMessageThread ([&] { restored->setStateInformation (saved.getData(), (int) saved.getSize()); });
    EXPECT_EQ (chunkOf (hostStateOf (*restored)), chunk) << "the fresh instance holds the saved chunk";

    auto* restoredEditor = openEditor (*restored);
    ASSERT_NE (restoredEditor, nullptr);
    const auto area = [&] { return onMessageThreadResult ([&] { return restoredEditor->getScreenBounds(); }); };
    const auto shown = grabUntil (area, [&] (const juce::Image& image) { return shareOfEqualPixels (image, reference) >= matchingShare; });
    saveScreenshot (shown, "product-vst3-restored");
    EXPECT_GE (shareOfEqualPixels (shown, reference), matchingShare)
        << "the restored instance's editor shows what the reference shows";

    scrollToTheEnd (area());
    const auto shownEnd = grabUntil (area, [&] (const juce::Image& image) { return shareOfEqualPixels (image, referenceEnd) >= matchingShare; });
    saveScreenshot (shownEnd, "product-vst3-restored-end");
    EXPECT_GE (shareOfEqualPixels (shownEnd, referenceEnd), matchingShare)
        << "the restored instance's piano roll and status line show what the reference shows";
    closeEditor (*restored, restoredEditor);
}

// ---------------------------------------------------------------- the standalone application

TEST (ProductStandalone, MakeClickedInTheAppIsSavedInItsSettingsOnQuit)
{
    const auto& reference = referenceLayout().page;
    ASSERT_TRUE (reference.isValid()) << "the page did not load in this program's own editor";

    StandaloneProcess app (juce::SystemStats::getEnvironmentVariable ("BOOMWRIGHT_STANDALONE", {}));
    ASSERT_TRUE (app.started());

    const auto window = app.waitForWindow();
    ASSERT_TRUE (window.has_value());
    const auto& windowArea = *window;

    // The editor sits below the window's title bar.
    const auto loaded = grabUntil (windowArea, [&] (const juce::Image& image) { return bestMatchWithin (image, reference, 80) >= matchingShare; });
    ASSERT_GE (bestMatchWithin (loaded, reference, 80), matchingShare) << "the page did not load in the application";
    const auto button = makeButtonIn (loaded);
    ASSERT_TRUE (button.has_value());

    ASSERT_TRUE (clickAndLeave (windowArea().getPosition() + *button));
    const auto changed = [&] (const juce::Image& image) { return shareOfEqualPixels (image, loaded) < 0.999; };
    const auto made = grabUntil (windowArea, changed, 10000);
    saveScreenshot (made, "product-standalone-after-make");
    EXPECT_TRUE (changed (made)) << "the screen answers the click";
    pause (500); // the page sends the pattern 40 ms after the click

    ASSERT_EQ (app.quit(), 0) << "the application did not quit cleanly on SIGINT";

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (app.settingsFile(), options);
    juce::MemoryBlock chunk;
    ASSERT_TRUE (chunk.fromBase64Encoding (settings.getValue ("filterState")) && chunk.getSize() > 0)
        << "no filterState in " << app.settingsFile().getFullPathName();

    const auto document = documentOf (chunk);
    ASSERT_TRUE (document.isObject()) << "filterState is not the product's chunk";
    const auto message = patternMessageOf (document);
    ASSERT_TRUE (message.isObject()) << "the saved chunk holds no pattern message";
    EXPECT_EQ (faultsOf (message), juce::String());
    EXPECT_TRUE (juce::JSON::parse (document["ui"].toString()).isObject());
}
} // namespace
