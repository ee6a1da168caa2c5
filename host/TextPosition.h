#pragma once
// Where a byte stands in a text, as people count it in an editor.
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace host {

struct TextPosition {
    std::size_t line = 1;   // 1-based
    std::size_t column = 1; // 1-based, in bytes
};

// The line and column of the byte at `offset` (the end, past it).
inline TextPosition textPosition(std::string_view text, std::size_t offset)
{
    TextPosition out;
    offset = std::min(offset, text.size());
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++out.line;
            out.column = 1;
        } else {
            ++out.column;
        }
    }
    return out;
}

} // namespace host
