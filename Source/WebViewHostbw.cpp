#include "WebViewHostbw.h"

#if JUCE_LINUX || JUCE_BSD
 #include <csignal>
 #include <dlfcn.h>
 #include <fstream>
 #include <iterator>
 #include <string>
#endif

namespace
{
class WebViewRetirement final : private juce::DeletedAtShutdown,
                                private juce::Timer
{
public:
    ~WebViewRetirement() override
    {
        stopTimer();
        views.clear();
        clearSingletonInstance();
    }

    void retire (std::unique_ptr<juce::Component> view)
    {
        views.push_back (std::move (view));
        startTimer (retirementDelayMs);
    }

    JUCE_DECLARE_SINGLETON_INLINE (WebViewRetirement, false)

private:
    // A few messages' time, so that window events still on their way are handled before the view goes.
    static constexpr int retirementDelayMs = 100;

    WebViewRetirement() = default;

    void timerCallback() override
    {
        stopTimer();
        auto leaving = std::exchange (views, {});
        leaving.clear();
    }

    std::vector<std::unique_ptr<juce::Component>> views;
};

#if JUCE_LINUX || JUCE_BSD
/** JUCE's Linux web view runs the page in a helper process, and WebKitGTK keeps the page's storage in a
    folder named after that process (~/.local/share/<name>). The plug-in's helper is a temporary program with
    a new random name for every window, so its storage would be lost when the window closes and a new folder
    left behind each time. Loaded into that helper, this names it after the product: every plug-in window and
    the standalone application (whose helper is the application itself) keep one storage. */
struct WebViewHelperName
{
    WebViewHelperName()
    {
        std::ifstream cmdline ("/proc/self/cmdline", std::ios::binary);
        const std::string arguments ((std::istreambuf_iterator<char> (cmdline)), {});

        if (arguments.find (std::string ("--juce-gtkwebkitfork-child\0", 27)) == std::string::npos)
            return;

        if (auto* glib = dlopen ("libglib-2.0.so.0", RTLD_NOW | RTLD_GLOBAL))
            if (auto* setProgramName = reinterpret_cast<void (*) (const char*)> (dlsym (glib, "g_set_prgname")))
                setProgramName ("Boomwright");
    }
};

const WebViewHelperName webViewHelperName;
#endif
} // namespace

namespace cm
{
void retireWebView (std::unique_ptr<juce::Component> webView)
{
    if (auto* retirement = WebViewRetirement::getInstance())
        retirement->retire (std::move (webView));
}

void keepBrokenHelperPipesHarmless()
{
   #if JUCE_LINUX || JUCE_BSD
    struct sigaction current {};

    if (sigaction (SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal (SIGPIPE, SIG_IGN);
   #endif
}
} // namespace cm
