#include "JsonText.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <cmath>

#include "TextEncoding.h"
#include "TextPosition.h"

namespace {

namespace json = boost::json;

// Builds the value like the library's own parser, but reads each double from
// its text (the library's own conversion is not always the nearest double)
// and stops at a number past a double's range, which the library would take
// as infinity, keeping where that number ends.
struct Builder {
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    json::value_stack st;
    std::string overflow;      // the number's text, when one is past a double
    const char* overflowEnd{}; // where that number ends in the input

    // A list under a top-level key the reader wants is handed over element
    // by element: each is built in `element` and given away when whole.
    JsonListReader* lists = nullptr;
    std::size_t depth = 0; // containers open
    bool rootObject = false;
    std::string key, keyPart; // the last top-level key
    bool splitting = false;
    std::size_t index = 0;
    json::value_stack element;

    std::size_t skipping = 0; // containers open in a top-level value not built

    json::value_stack& to() { return splitting && depth >= 2 ? element : st; }
    // A value here is not built: it is in a top-level value the reader does
    // not keep. Such a value that is not a container stands as null.
    bool skipped()
    {
        if (skipping)
            return true;
        if (depth == 1 && rootObject && lists && !lists->keeps(key)) {
            st.push_null();
            return true;
        }
        return false;
    }
    // After a value is pushed: a whole element of a split list is handed over.
    void pushed()
    {
        if (splitting && depth == 2) {
            lists->element(key, index++, element.release());
            element.reset();
        }
    }
    void begin(bool array)
    {
        if (skipping || (depth == 1 && rootObject && lists && !lists->keeps(key))) {
            ++skipping;
            ++depth;
            return;
        }
        if (depth == 0)
            rootObject = !array;
        if (array && depth == 1 && rootObject && lists && lists->wants(key)) {
            splitting = true;
            index = 0;
            element.reset();
            lists->listBegins(key);
        }
        ++depth;
    }

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code&) { begin(false); return true; }
    // Ends a container not built: answers whether it was one.
    bool skippedEnd()
    {
        if (!skipping)
            return false;
        --depth;
        if (--skipping == 0)
            st.push_null();
        return true;
    }
    bool on_object_end(std::size_t n, json::error_code&)
    {
        if (skippedEnd())
            return true;
        --depth;
        to().push_object(n);
        pushed();
        return true;
    }
    bool on_array_begin(json::error_code&) { begin(true); return true; }
    bool on_array_end(std::size_t n, json::error_code&)
    {
        if (skippedEnd())
            return true;
        --depth;
        if (splitting && depth == 1) {
            splitting = false;
            st.push_array(0); // what was in it went to the reader
            return true;
        }
        to().push_array(n);
        pushed();
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&)
    {
        if (skipping)
            return true;
        if (depth == 1)
            keyPart.append(s.data(), s.size());
        to().push_chars(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&)
    {
        if (skipping)
            return true;
        if (depth == 1) {
            key = std::move(keyPart.append(s.data(), s.size()));
            keyPart.clear();
        }
        to().push_key(s);
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&)
    {
        if (!skipping && !(depth == 1 && rootObject && lists && !lists->keeps(key)))
            to().push_chars(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&)
    {
        if (!skipped()) {
            to().push_string(s);
            pushed();
        }
        return true;
    }
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(std::int64_t i, json::string_view, json::error_code&)
    {
        if (!skipped()) {
            to().push_int64(i);
            pushed();
        }
        return true;
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code&)
    {
        if (!skipped()) {
            to().push_uint64(u);
            pushed();
        }
        return true;
    }
    bool on_double(double d, json::string_view text, json::error_code& ec)
    {
        double exact;
        auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), exact);
        if (std::isinf(d) || (status == std::errc::result_out_of_range && std::fabs(d) > 1)) {
            overflow = std::string(text);
            overflowEnd = text.data() + text.size();
            ec = json::error::exception;
            return false;
        }
        if (!skipped()) {
            to().push_double(status == std::errc() && end == text.data() + text.size() ? exact : d);
            pushed();
        }
        return true;
    }
    bool on_bool(bool b, json::error_code&)
    {
        if (!skipped()) {
            to().push_bool(b);
            pushed();
        }
        return true;
    }
    bool on_null(json::error_code&)
    {
        if (!skipped()) {
            to().push_null();
            pushed();
        }
        return true;
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

// Line and column (1-based, in bytes) of the byte at `offset`.
JsonTextError at(std::string_view text, std::size_t offset, std::string message)
{
    auto position = host::textPosition(text, offset);
    return JsonTextError{position.line, position.column, std::move(message)};
}

void writeNumber(double d, std::string& out)
{
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, d).ptr;
    std::string_view written(text, static_cast<std::size_t>(end - text));
    out += written;
    // A double stays one when read back.
    if (written.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

void write(const host::Value& value, int indent, std::string& out)
{
    auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    switch (value.kind()) {
    case json::kind::double_:
        writeNumber(value.get_double(), out);
        return;
    case json::kind::array: {
        const auto& items = value.get_array();
        if (items.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                out += ',';
            newline(indent + 1);
            write(items[i], indent + 1, out);
        }
        newline(indent);
        out += ']';
        return;
    }
    case json::kind::object: {
        const auto& fields = value.get_object();
        if (fields.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& field : fields) {
            if (!first)
                out += ',';
            first = false;
            newline(indent + 1);
            out += json::serialize(json::string(field.key()));
            out += ": ";
            write(field.value(), indent + 1, out);
        }
        newline(indent);
        out += '}';
        return;
    }
    default:
        out += json::serialize(value);
        return;
    }
}

} // namespace

std::variant<host::Value, JsonTextError> parseJsonText(std::string_view text, JsonListReader* lists)
{
    if (auto problem = encodingProblem(text))
        return JsonTextError{1, 1, *problem};
    json::parse_options options;
    options.max_depth = 1000; // the library's own default, 32, refuses deep but harmless files
    json::basic_parser<Builder> parser{options};
    parser.handler().st.reset();
    parser.handler().lists = lists;
    json::error_code ec;
    std::size_t read = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec) {
        // The parser stops after one value; only space may follow it.
        std::size_t after = text.find_first_not_of(" \t\r\n", read);
        if (after != std::string_view::npos)
            return at(text, after, "syntax error: text after the JSON value");
        return parser.handler().st.release();
    }
    const Builder& builder = parser.handler();
    if (!builder.overflow.empty()) {
        // Named at its last digit.
        std::size_t end = static_cast<std::size_t>(builder.overflowEnd - text.data());
        return at(text, end > 0 ? end - 1 : 0, "number overflow parsing '" + builder.overflow + "'");
    }
    std::string why = ec.message();
    return at(text, read, why == "syntax error" ? why : "syntax error: " + why);
}

std::string formatJsonText(const host::Value& value)
{
    std::string out;
    write(value, 0, out);
    out += '\n';
    return out;
}
