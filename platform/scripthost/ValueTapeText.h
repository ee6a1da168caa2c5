#pragma once
// Turns the tape the snapshot visit writes (ValueSnapshot.js) into the JSON
// text the engine's JSON.stringify writes for the same value, byte for byte
// in UTF-8: numbers as the script writes them (shortest digits, the same
// exponent form), strings escaped as JSON.stringify escapes them (a lone
// surrogate as \udxxx, which the parse then refuses with its place).
//
// Keys keep their escaped text from one value to the next, numbered as the
// visit numbers them. The text lives in a buffer reused by the next value
// and is followed by at least `padding` readable bytes.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scripthost {

struct ValueTape {
    const std::int32_t* ops = nullptr;
    const double* vals = nullptr;
    std::size_t slots = 0;
    std::size_t firstKey = 0;   // the number of the first key new in this tape
    const JSChar* chars = nullptr; // the joined text of strings and new keys
    std::size_t charCount = 0;
};

class ValueTapeText {
public:
    explicit ValueTapeText(std::size_t padding) : m_padding(padding) {}

    // The text, or nothing when it would be longer than `maxBytes` (then
    // tooLong()) or the tape is not one the visit writes.
    std::optional<std::string_view> write(const ValueTape& tape, std::size_t maxBytes);
    bool tooLong() const { return m_tooLong; }

    // After a value of `text` bytes: a buffer past what such values need is let go.
    void keepFor(std::size_t text);

private:
    bool reserve(std::size_t more, std::size_t maxBytes)
    {
        return m_size + more <= m_capacity ? true : grow(more, maxBytes);
    }
    bool grow(std::size_t more, std::size_t maxBytes);
    // `n` units of the joined text at `offset`, quoted and escaped.
    bool writeString(const ValueTape& tape, std::size_t offset, std::size_t n, std::size_t maxBytes);

    std::size_t m_padding;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0; // without the padding
    std::size_t m_size = 0;
    bool m_tooLong = false;
    std::vector<std::string> m_keys; // `"key":`, by number
};

} // namespace scripthost
