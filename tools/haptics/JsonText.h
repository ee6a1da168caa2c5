#pragma once
// The one place the tool turns text into a dynamic value and back, so a
// change of the value type touches this file alone.
#include <string>
#include <string_view>
#include <variant>

#include "Value.h"

struct JsonTextError {
    std::size_t line = 1;   // 1-based
    std::size_t column = 1; // 1-based, in bytes
    std::string message;    // one line
};

// The value, or where and why the text is not one JSON value (only space
// may follow it). Text with a byte-order mark, or UTF-16, is refused at its
// start as that (TextEncoding.h).
std::variant<host::Value, JsonTextError> parseJsonText(std::string_view text);
// Indented JSON text, ending in a newline.
std::string formatJsonText(const host::Value& value);
