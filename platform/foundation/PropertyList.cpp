#include "PropertyList.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <boost/json/parser.hpp>

#include "TextPosition.h"

namespace {

// "line L, column C" of the byte at `offset`.
std::string position(std::string_view text, std::size_t offset)
{
    auto at = host::textPosition(text, offset);
    return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

} // namespace

host::Result<host::Object> PropertyList::read(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return host::failure(name + " cannot be read");
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Editors may start a UTF-8 file with a byte-order mark; it is no part of the JSON.
    std::string_view text = content;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);

    boost::json::parse_options options;
    options.max_depth = 1000; // the library's default, 32, would refuse deep but harmless files
    boost::json::parser parser({}, options);
    boost::json::error_code ec;
    std::size_t read = parser.write_some(text.data(), text.size(), ec);
    if (ec) {
        std::string message = ec.message();
        return host::failure(name + ": " + position(text, read) + ": " + (message == "syntax error" ? message : "syntax error: " + message));
    }
    // The parser stops after one value; only space may follow it.
    if (auto after = text.find_first_not_of(" \t\r\n", read); after != std::string_view::npos)
        return host::failure(name + ": " + position(text, after) + ": syntax error: text after the JSON value");
    host::Value value = parser.release();
    if (!value.is_object())
        return host::failure(name + " is not a JSON object");
    return std::move(value.get_object());
}
