#include "JsonText.h"

#include <algorithm>

std::variant<host::Value, JsonTextError> parseJsonText(std::string_view text)
{
    try {
        return host::Value::parse(text.begin(), text.end());
    } catch (const host::Value::parse_error& error) {
        // The parser counts the byte it stopped at from 1.
        std::size_t offset = std::min<std::size_t>(error.byte > 0 ? error.byte - 1 : 0, text.size());
        JsonTextError out;
        for (std::size_t i = 0; i < offset; ++i) {
            if (text[i] == '\n') {
                ++out.line;
                out.column = 1;
            } else {
                ++out.column;
            }
        }
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." → the reason.
        std::string what = error.what();
        auto colon = what.find(": ");
        out.message = colon == std::string::npos ? what : what.substr(colon + 2);
        std::replace(out.message.begin(), out.message.end(), '\n', ' ');
        return out;
    }
}

std::string formatJsonText(const host::Value& value)
{
    return value.dump(2) + "\n";
}
