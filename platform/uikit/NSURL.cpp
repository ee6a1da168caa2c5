/*
 * Tests URL text against a list of rules and builds an NSURL only when none is broken.
 * URLWithString relies entirely on whyNotAURL, so the two agree on what is a URL.
 */
#include "NSURL.h"

#include <cctype>

namespace {
// Plain range tests, so the locale cannot change what counts as a letter.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
} // namespace

std::optional<std::string> NSURL::whyNotAURL(std::string_view text)
{
    if (text.empty())
        return "it is empty";
    if (text.size() > kMaxLength)
        return "it is longer than " + std::to_string(kMaxLength) + " bytes";
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return "it has no scheme (expected scheme:rest)";
    if (!isAlpha(text[0]))
        return "its scheme does not start with a letter";
    for (std::size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return "its scheme holds a character other than letters, digits, '+', '-' and '.'";
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up compare as large values, not negative ones.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7f)
            return "it holds a space, control or non-ASCII byte at offset " + std::to_string(i) +
                   " (such characters must be percent-encoded)";
        // The length test comes first to keep both reads in range: in "a:%4" the '%' is at 2, and
        // 2 + 2 reaches the size 4, so it is refused.
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
            return "a '%' at offset " + std::to_string(i) + " is not followed by two hexadecimal digits";
    }
    return std::nullopt;
}

std::optional<NSURL> NSURL::URLWithString(std::string_view text)
{
    if (whyNotAURL(text))
        return std::nullopt;
    return NSURL(std::string(text));
}
