#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

namespace bw
{
/** Serves the embedded page to the web view: "/" and "/index.html" (any query cut off) give the page,
    every other path gives nothing. */
std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path);
} // namespace bw
