/*
 * Checks that newline-separated text becomes an ordered list of URLs and drop reasons. One table
 * of inputs runs twice: whole through parseURLHandoff, then cut into pieces through a
 * URLHandoffParser's feed and finish, so both paths must give the same items. Items are compared
 * as strings, which pins the exact wording of each drop reason.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "URLHandoffParser.h"

namespace {

// Each item as "url:<text>" or "drop:<reason>".
std::vector<std::string> itemTexts(const std::vector<HandoffItem>& items)
{
    std::vector<std::string> out;
    for (auto& item : items)
        out.push_back(item.url ? "url:" + item.url->absoluteString() : "drop:" + item.dropReason);
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
};

// Must stay above kCases, whose inputs are built from it during the same in-order initialisation.
const std::string kLong(URLHandoffParser::kMaxLineLength + 1, 'a');

// A carriage return does not count towards the limit: 2 + 4094 bytes is exactly 4096 and passes
// with "\r\n" after it. The binary input gives its length, 6, because its leading NUL would
// otherwise end the string at once.
const std::vector<Case> kCases = {
    {"one line", "brivana://a\n", {"url:brivana://a"}},
    {"no final newline", "brivana://a", {"url:brivana://a"}},
    {"carriage return dropped", "brivana://a\r\nhttps://b\r\n", {"url:brivana://a", "url:https://b"}},
    {"empty lines skipped", "\n\nbrivana://a\n\n", {"url:brivana://a"}},
    {"nothing", "", {}},
    {"malformed line dropped, neighbours kept", "brivana://a\nnot a url\nbrivana://c\n",
     {"url:brivana://a", "drop:line 2 is not a URL: it has no scheme (expected scheme:rest)", "url:brivana://c"}},
    {"overlong line dropped, next kept", "x:" + kLong + "\nbrivana://b\n",
     {"drop:line 1 is longer than 4096 bytes", "url:brivana://b"}},
    {"overlong unterminated line", "x:" + kLong, {"drop:line 1 is longer than 4096 bytes"}},
    {"longest line with carriage return", "x:" + std::string(URLHandoffParser::kMaxLineLength - 2, 'b') + "\r\n",
     {"url:x:" + std::string(URLHandoffParser::kMaxLineLength - 2, 'b')}},
    {"binary noise", std::string("\x00\xff\x01zz\n", 6),
     {"drop:line 1 is not a URL: it has no scheme (expected scheme:rest)"}},
};

} // namespace

TEST(URLHandoffParser, ParsesLinesIntoURLsOrDropReasons)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(itemTexts(parseURLHandoff(c.input)), c.expected);
    }
}

// A socket delivers bytes in arbitrary pieces; the outcome must not depend on them.
TEST(URLHandoffParser, SplittingTheInputChangesNothing)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Pieces of 1 part every "\r" from its "\n"; pieces of 4096 end exactly where the longest
        // allowed line does, leaving "\r\n" for the next feed.
        for (std::size_t piece : {1u, 2u, 7u, 4096u}) {
            URLHandoffParser parser;
            std::vector<HandoffItem> items;
            for (std::size_t i = 0; i < c.input.size(); i += piece)
                parser.feed(std::string_view(c.input).substr(i, piece), items);
            // Input without a final newline yields its last item only by this call.
            parser.finish(items);
            EXPECT_EQ(itemTexts(items), c.expected) << "pieces of " << piece;
        }
    }
}

TEST(URLHandoffParser, ADropReasonNeverRepeatsTheLine)
{
    auto items = parseURLHandoff("secret-token-123 is here\n");
    // Stops here on a wrong count, before items[0] is read.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].dropReason.find("secret"), std::string::npos);
}
