#include "JsonText.h"

#include <algorithm>

namespace {

// Builds the value like the library's own parser, but keeps where and why it
// stopped for every kind of refusal: a number too large for a double is an
// out-of-range error that carries no position of its own.
class LocatingParser : public nlohmann::detail::json_sax_dom_parser<host::Value> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& /*token*/, const Exception& error)
    {
        stoppedAt = position;
        reason = error.what();
        return false;
    }

    std::size_t stoppedAt = 0; // bytes read, the offending one included
    std::string reason;
};

JsonTextError locate(std::string_view text, std::size_t bytesRead, const std::string& what)
{
    std::size_t offset = std::min<std::size_t>(bytesRead > 0 ? bytesRead - 1 : 0, text.size());
    JsonTextError out;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++out.line;
            out.column = 1;
        } else {
            ++out.column;
        }
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." → the reason;
    // "[json.exception.out_of_range.406] number overflow parsing '1e999'" → after the tag.
    auto colon = what.find(": ");
    auto tag = what.find("] ");
    if (colon != std::string::npos)
        out.message = what.substr(colon + 2);
    else if (tag != std::string::npos)
        out.message = what.substr(tag + 2);
    else
        out.message = what;
    std::replace(out.message.begin(), out.message.end(), '\n', ' ');
    return out;
}

} // namespace

std::variant<host::Value, JsonTextError> parseJsonText(std::string_view text)
{
    host::Value value;
    LocatingParser parser(value, /*allow_exceptions=*/false);
    if (host::Value::sax_parse(text.begin(), text.end(), &parser) && parser.reason.empty())
        return value;
    return locate(text, parser.stoppedAt, parser.reason);
}

std::string formatJsonText(const host::Value& value)
{
    return value.dump(2) + "\n";
}
