/*
 * Builds the plug-in's window around a web view that serves the embedded page, and wires the
 * page's native calls to editor members through a safe pointer, so a call arriving after the
 * editor is gone is dropped. SafeWeb paints a placeholder until the first real load, and help text
 * once the editor's timer gives up; the timer counts the wait in SafeWeb's public fields. After
 * loading, each tick sends parameter and position events only when they differ from the last ones
 * sent. The destructor stops the timer and drops any file dialog before handing the web view away.
 */
#include "Editorbw.h"

#include "PageResourcebw.h"
#include "Processorbw.h"
#include "WebViewHostbw.h"

namespace
{
const juce::Colour backgroundColour { 0xff101216 };
const juce::Colour textColour { 0xffc9ced6 };
constexpr float textHeight = 16.0f;
constexpr int textMargin = 40;
constexpr int maxTextLines = 10;

/** The web view's profile parent folder, shared by the standalone application and every plug-in. */
juce::File getDataFolder()
{
    // Created if missing on every call; the result of createDirectory is not checked, so a folder
    // that cannot be made is still returned.
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile ("Quillrock")
                      .getChildFile ("Boomwright Plugin");
    folder.createDirectory();
    return folder;
}

juce::String helpText (const juce::String& appName)
{
    // Seven lines joined by newlines, which paint fits into at most maxTextLines lines inside the
    // margin.
    return juce::StringArray { appName + " could not open its window here.",
                               "",
                               "1. Close any other " + appName
                                   + " that is open (the standalone app, or one in another music program).",
                               "2. Close this window and open it again.",
                               "",
                               "Still blank? Write to " + juce::String (BOOMWRIGHT_SUPPORT_EMAIL)
                                   + " and say which music program you use." }
        .joinIntoString ("\n");
}
} // namespace

namespace cm
{
SafeWeb::SafeWeb (const juce::WebBrowserComponent::Options& options, const juce::String& displayName)
    : juce::WebBrowserComponent ((cm::keepBrokenHelperPipesHarmless(), options)), appName (displayName)
{
    setOpaque (true);
    placeNativeView();
}

SafeWeb::~SafeWeb() = default;

void SafeWeb::paint (juce::Graphics& g)
{
    juce::WebBrowserComponent::paint (g);

    if (pageLoaded)
        return;

    g.fillAll (backgroundColour);
    g.setColour (textColour);
    g.setFont (juce::FontOptions (textHeight));

    // Shows "Opening <name>..." while waiting, and the help text once the timer has set
    // windowFailed.
    const auto text = windowFailed ? helpText (appName) : "Opening " + appName + "...";
    g.drawFittedText (text, getLocalBounds().reduced (textMargin), juce::Justification::centred, maxTextLines);
}

void SafeWeb::pageFinishedLoading (const juce::String& url)
{
    // The Linux web view reports its own start-up blank page as a finished load before the page asked for.
    if (pageLoaded || url == "about:blank")
        return;

    // Set once, since later loads return above: the view is moved into place, and the placeholder
    // stops being painted, only on the first real load.
    pageLoaded = true;
    placeNativeView();
    repaint();
}

void SafeWeb::resized()
{
    juce::WebBrowserComponent::resized();
    placeNativeView();
}

void SafeWeb::placeNativeView()
{
   #if JUCE_LINUX || JUCE_BSD
    // WebKitGTK's window sits above everything painted here and shows the toolkit's light background until
    // the page has drawn itself. Until the page has loaded it waits just left of the top-level window, where
    // it is clipped away but keeps rendering, so that the placeholder and the help text can be seen.
    const auto offsetInWindow = getScreenX() - getTopLevelComponent()->getScreenX();
    // Example: a view 980 wide at screen x 300, in a window at screen x 100, gives x = -(200 + 980
    // + 16) = -1196, which leaves its right edge 16 pixels left of the window.
    const auto x = pageLoaded ? 0 : -(offsetInWindow + getWidth() + 16);

    for (auto* child : getChildren())
        child->setBounds (getLocalBounds().withX (x));
   #endif
}
} // namespace cm

BoomwrightEditor::BoomwrightEditor (BoomwrightProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse), processorRef (processorToUse)
{
    dragFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Boomwright");

    // Made before setSize, whose resize places it over the whole editor.
    webView = std::make_unique<cm::SafeWeb> (createWebOptions(), "Boomwright");
    addAndMakeVisible (*webView);
    // The resource root makes the page request "/", which bw::getResource answers with the
    // embedded page.
    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    setSize (initialWidth, initialHeight);
    // Ticks of 33 ms, about 30 a second; both the page-load watchdog and the change checks run
    // from them.
    startTimer (timerPeriodMs);
}

BoomwrightEditor::~BoomwrightEditor()
{
    // The timer stops first because its callback dereferences webView, which is moved out below.
    stopTimer();
    fileChooser = nullptr;

    if (webView != nullptr)
    {
        removeChildComponent (webView.get());
        // Detached from the editor before being handed to cm::retireWebView, rather than destroyed
        // here.
        cm::retireWebView (std::move (webView));
    }
}

void BoomwrightEditor::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void BoomwrightEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (0, 0, getWidth(), getHeight());
}

juce::WebBrowserComponent::Options BoomwrightEditor::createWebOptions()
{
    using Options = juce::WebBrowserComponent::Options;
    using Member = void (BoomwrightEditor::*) (const Arguments&, Completion);

    // The page may still call in during the message after the editor has gone (its web view is deleted
    // one message later): such a call is dropped unanswered.
    const auto bind = [safeThis = juce::Component::SafePointer<BoomwrightEditor> (this)] (Member member)
    {
        return [safeThis, member] (const Arguments& args, Completion complete)
        {
            if (auto* editor = safeThis.getComponent())
                (editor->*member) (args, std::move (complete));
        };
    };

    // Settings for the WebView2 backend: its own profile folder under the shared data folder, no
    // status bar, and the editor's background colour.
    const auto webView2 = Options::WinWebView2()
                              .withUserDataFolder (getDataFolder().getChildFile ("WebView2"))
                              .withStatusBarDisabled()
                              .withBackgroundColour (backgroundColour);

    // bwOpenUrl and bwHostName are static and registered without bind: they use no editor, so they
    // need no check that it still exists.
    return Options()
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (webView2)
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([] (const juce::String& path) { return bw::getResource (path); })
        .withNativeFunction ("bwSetPattern", bind (&BoomwrightEditor::bwSetPattern))
        .withNativeFunction ("bwSetState", bind (&BoomwrightEditor::bwSetState))
        .withNativeFunction ("bwGetState", bind (&BoomwrightEditor::bwGetState))
        .withNativeFunction ("bwPickMidi", bind (&BoomwrightEditor::bwPickMidi))
        .withNativeFunction ("bwTransport", bind (&BoomwrightEditor::bwTransport))
        .withNativeFunction ("bwSetParam", bind (&BoomwrightEditor::bwSetParam))
        .withNativeFunction ("bwGetParams", bind (&BoomwrightEditor::bwGetParams))
        .withNativeFunction ("bwStartDrag", bind (&BoomwrightEditor::bwStartDrag))
        .withNativeFunction ("bwSaveFile", bind (&BoomwrightEditor::bwSaveFile))
        .withNativeFunction ("bwOpenUrl", &BoomwrightEditor::bwOpenUrl)
        .withNativeFunction ("bwHostName", &BoomwrightEditor::bwHostName)
        .withNativeFunction ("bwGetPos", bind (&BoomwrightEditor::bwGetPos));
}

void BoomwrightEditor::timerCallback()
{
    // Until the page has loaded, each tick counts toward the watchdog instead of sending events.
    if (! webView->pageLoaded)
    {
        if (webView->windowFailed)
            return;

        // 240 ticks of 33 ms is about 7.9 seconds before the help text replaces the placeholder;
        // after that each tick does nothing until a load arrives.
        if (++webView->ticksWaiting >= pageLoadTimeoutTicks)
        {
            webView->windowFailed = true;
            webView->repaint();
        }

        return;
    }

    sendChangedParams();
    sendChangedPosition();
}

void BoomwrightEditor::sendChangedParams()
{
    // The text serves only the comparison: it is on one line with up to 15 decimal places. The
    // first call always differs from the empty lastParamsJson, so it always sends.
    const auto json = juce::JSON::toString (processorRef.paramsObject(), true, 15);

    if (json == lastParamsJson)
        return;

    lastParamsJson = json;
    webView->emitEventIfBrowserIsVisible ("bwParams", processorRef.paramsObject());
}

void BoomwrightEditor::sendChangedPosition()
{
    const double tick = processorRef.uiTick.load();
    const bool playing = processorRef.uiPlaying.load();
    const bool hostPlaying = processorRef.uiHostPlaying.load();
    const double bpm = processorRef.hostBpm.load();

    // Exact comparisons: a NaN tick or tempo never equals the last one and always counts as a change.
    if (juce::exactlyEqual (tick, lastTick) && playing == lastPlaying && hostPlaying == lastHostPlaying
        && juce::exactlyEqual (bpm, lastBpm))
        return;

    // Remembered even when the browser is hidden and the event is not emitted, so it is not sent
    // again until a value changes.
    lastTick = tick;
    lastPlaying = playing;
    lastHostPlaying = hostPlaying;
    lastBpm = bpm;
    webView->emitEventIfBrowserIsVisible ("bwPos", makePositionObject());
}

juce::var BoomwrightEditor::makePositionObject() const
{
    auto* position = new juce::DynamicObject();
    position->setProperty ("tick", processorRef.uiTick.load());
    position->setProperty ("playing", processorRef.uiPlaying.load());
    position->setProperty ("host", processorRef.uiHostPlaying.load());
    position->setProperty ("bpm", processorRef.hostBpm.load());
    return juce::var (position);
}
