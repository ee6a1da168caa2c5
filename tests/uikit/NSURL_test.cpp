/*
 * Checks which texts NSURL accepts as URLs, how long one may be, and which part it gives as the
 * scheme.
 */
#include <gtest/gtest.h>

#include "NSURL.h"

namespace {

struct Case {
    const char* text;
    bool isURL;
};

const Case kCases[] = {
    {"brivana://open?item=42", true},
    {"https://example.test/a%20b#frag", true},
    {"mailto:someone@example.test", true},
    {"x-app+v1.2:rest", true},
    {"", false},
    {"no-scheme-here", false},
    {":starts-with-colon", false},
    {"1http://digit.first", false},
    {"ht tp://space.in.scheme", false},
    {"https://space in/path", false},
    {"https://tab\there", false},
    {"https://newline\nhere", false},
    {"https://caf\xc3\xa9.test", false},
    {"https://bad%zzescape", false},
    {"https://cut%4", false},
    {"https://x/%", false},
};

} // namespace

TEST(NSURL, AcceptsWellFormedAndRejectsMalformedText)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        auto url = NSURL::URLWithString(c.text);
        EXPECT_EQ(url.has_value(), c.isURL);
        // whyNotAURL gives a reason exactly when URLWithString gives no URL, so the two must keep
        // to the same rules.
        EXPECT_EQ(NSURL::whyNotAURL(c.text).has_value(), !c.isURL);
        if (url) {
            EXPECT_EQ(url->absoluteString(), c.text);
        }
    }
}

TEST(NSURL, BoundsTheLength)
{
    // The two characters of "a:" count towards the limit, so this text is exactly kMaxLength long
    // and one more is refused.
    std::string longest = "a:" + std::string(NSURL::kMaxLength - 2, 'x');
    EXPECT_TRUE(NSURL::URLWithString(longest));
    EXPECT_FALSE(NSURL::URLWithString(longest + "x"));
}

TEST(NSURL, SchemeIsTheTextBeforeTheFirstColon)
{
    // The second colon belongs to the rest.
    EXPECT_EQ(NSURL::URLWithString("brivana://a:b")->scheme(), "brivana");
}
