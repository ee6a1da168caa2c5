// The host's one UTF-8 decoder: the same units or the same bad offset
// whether the input comes whole or a byte at a time.
#include <gtest/gtest.h>

#include <string>

#include "Utf8Decoder.h"

namespace {

// Feeds byte strings to the decoder in pieces of a chosen size and gathers success flag, units and
// offset into one comparable value. A table pairs each input with its expected outcome, and every
// row runs whole and in pieces of one, two and three bytes, so sequences get split between feeds.
struct Decoded {
    bool ok = false;
    std::u16string units;
    std::uintmax_t badOffset = 0;
    bool operator==(const Decoded&) const = default;
};

Decoded decode(const std::string& bytes, std::size_t piece)
{
    Decoded d;
    scripthost::Utf8Decoder<std::u16string> decoder(d.units);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t at = 0;
    // The end is tested after feeding, so even an empty input gets one feed marked last. `piece`
    // must not be 0, or `at` would never advance: three bytes in pieces of 2 feed 2, then 1 as
    // last.
    do {
        std::size_t n = std::min(piece, bytes.size() - at);
        bool last = at + n == bytes.size();
        if (!decoder.feed(s + at, n, last, d.badOffset)) {
            // Units written before the fault are dropped, so "ab\xC0\xAF" compares as no units and
            // offset 2 at every piece size.
            d.units.clear();
            return d;
        }
        at += n;
        if (last)
            break;
    } while (true);
    d.ok = true;
    return d;
}

} // namespace

TEST(Utf8Decoder, WholeOrInPiecesGivesTheSameUnitsOrTheSameBadOffset)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string units; // empty with badOffset: malformed
        std::uintmax_t badOffset;
    };
    const Case cases[] = {
        {"ASCII", "a = 1;", u"a = 1;", 0},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", u"\u00E9\u20AC\U0001D11E", 0},
        {"the highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", 0},
        {"an overlong slash", "ab\xC0\xAF", u"", 2},
        {"an overlong three-byte form", "\xE0\x80\xAF", u"", 0},
        {"a surrogate", "x\xED\xA0\x80", u"", 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"", 0},
        {"a stray continuation byte", "ok\x80", u"", 2},
        {"a lead byte no sequence has", "\xFF", u"", 0},
        {"a sequence the input ends inside", "abc\xE2\x82", u"", 3},
        {"a continuation that is not one", "\xE2\x28\xAC", u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded expected{c.units.empty() ? false : true, c.units, c.units.empty() ? c.badOffset : 0};
        for (std::size_t piece : {c.bytes.size(), std::size_t(1), std::size_t(2), std::size_t(3)})
            EXPECT_EQ(decode(c.bytes, piece), expected) << "in pieces of " << piece;
    }
}
