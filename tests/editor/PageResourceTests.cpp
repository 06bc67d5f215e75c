// The resource provider that serves the embedded page to the web view.
#include "PageResourcebw.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock storedPage()
{
    juce::MemoryBlock bytes;
    // A failed read is reported against the file's path and gives an empty block, which the later
    // size check catches.
    EXPECT_TRUE (juce::File (BOOMWRIGHT_PAGE_FILE).loadFileAsData (bytes)) << BOOMWRIGHT_PAGE_FILE;
    return bytes;
}

TEST (PageResource, ServesThePageAtItsTwoPathsOnly)
{
    const auto page = storedPage();
    ASSERT_GT (page.getSize(), 0u);

    // Anything after a '?' is ignored, even when the query holds more slashes or question marks.
    for (const char* path : { "/", "/index.html", "/?x=1", "/index.html?v=2", "/?", "/index.html?a=/b?c" })
    {
        const auto resource = bw::getResource (path);
        ASSERT_TRUE (resource.has_value()) << path;
        EXPECT_EQ (resource->mimeType, "text/html; charset=utf-8") << path;
        ASSERT_EQ (resource->data.size(), page.getSize()) << path;
        EXPECT_EQ (std::memcmp (resource->data.data(), page.getData(), page.getSize()), 0) << path;
    }

    // Paths are matched exactly and with case, so a missing slash, a trailing slash, '..', a blank
    // or a fragment all find nothing.
    for (const char* path : { "", "/Index.html", "/index.htm", "/favicon.ico", "index.html", "//", "/index.html/",
                              "/ ", "?/", "/../index.html", "/index.html#x" })
        EXPECT_FALSE (bw::getResource (path).has_value()) << path;
}

TEST (PageResource, EachRequestGetsItsOwnCopy)
{
    auto first = bw::getResource ("/");
    const auto second = bw::getResource ("/");
    ASSERT_TRUE (first.has_value() && second.has_value());

    // Changing one answer's bytes leaves the others untouched, and a later request still gets the
    // unchanged page.
    first->data[0] = std::byte { 0 };
    EXPECT_NE (first->data, second->data);
    EXPECT_EQ (bw::getResource ("/")->data, second->data);
}
} // namespace
