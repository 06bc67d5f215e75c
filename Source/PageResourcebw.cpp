/*
 * Answers the web view's resource requests with the single page built into the binary; a request
 * such as "/index.html?v=2" still gets the page, because the query is cut off.
 */
#include "PageResourcebw.h"

#include "PageData.h"

namespace bw
{
std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path)
{
    const auto page = path.upToFirstOccurrenceOf ("?", false, false);

    if (page != "/" && page != "/index.html")
        return std::nullopt;

    const auto* bytes = reinterpret_cast<const std::byte*> (BinaryData::indexbw_html);
    return juce::WebBrowserComponent::Resource { { bytes, bytes + BinaryData::indexbw_htmlSize },
                                                 "text/html; charset=utf-8" };
}
} // namespace bw
