#pragma once
// A URL as the application receives it: its absolute text, checked once.
//
// Guarantees: an NSURL only exists for text that has the form
// scheme ":" rest, where the scheme is a letter followed by letters, digits,
// "+", "-" or "."; the whole text is printable ASCII without spaces (other
// characters must be percent-encoded, and every "%" is followed by two
// hexadecimal digits); and it is at most kMaxLength bytes long.
// Anything else yields no URL, as URLWithString: answers nil.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class NSURL {
public:
    static constexpr std::size_t kMaxLength = 4096;

    static std::optional<NSURL> URLWithString(std::string_view text);
    // Why `text` is no URL, or nothing when it is one.
    static std::optional<std::string> whyNotAURL(std::string_view text);

    const std::string& absoluteString() const { return m_text; }
    // The scheme as written (before the first ":").
    std::string scheme() const { return m_text.substr(0, m_text.find(':')); }

    bool operator==(const NSURL&) const = default;

private:
    explicit NSURL(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};
