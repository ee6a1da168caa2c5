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
//
// Given `lists`, a list that is the value of a top-level key the reader
// wants is not kept: each of its elements is handed to the reader as soon as
// it is read (so a huge list is never held whole), and the list stays empty
// in the value; a top-level value the reader does not keep is only checked.
// Errors are the same either way.
class JsonListReader {
public:
    virtual ~JsonListReader() = default;
    virtual bool wants(std::string_view key) const = 0;
    // A top-level value under a key not kept is not built: null stands for it.
    virtual bool keeps(std::string_view key) const { return true; }
    // Such a list opens (a key written twice opens its list again).
    virtual void listBegins(std::string_view key) = 0;
    virtual void element(std::string_view key, std::size_t index, host::Value element) = 0;
};
std::variant<host::Value, JsonTextError> parseJsonText(std::string_view text, JsonListReader* lists = nullptr);
// Indented JSON text, ending in a newline.
std::string formatJsonText(const host::Value& value);
