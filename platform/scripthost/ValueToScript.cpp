/*
 * Turns a host JSON value into a script value. Scalars are made directly through the engine's API,
 * while arrays and objects are serialized and handed to the engine's JSON parser. If the engine
 * refuses that text, a copy with its non-finite doubles made null is tried, so the cost of copying
 * the tree falls only on values that need a second attempt.
 */
#include <cmath>

#include "JSUtil.h"
#include "ValueConversion.h"

namespace scripthost {

namespace json = boost::json;

namespace {

// A copy with every non-finite double made null, as JSON renders them.
json::value withoutNonFinite(const json::value& value)
{
    // Recurses through arrays and objects; other kinds are copied as they are.
    switch (value.kind()) {
    case json::kind::double_:
        return std::isfinite(value.get_double()) ? value : json::value(nullptr);
    case json::kind::array: {
        json::array out;
        out.reserve(value.get_array().size());
        for (auto& item : value.get_array())
            out.push_back(withoutNonFinite(item));
        return out;
    }
    case json::kind::object: {
        json::object out;
        for (auto& field : value.get_object())
            out.emplace(field.key(), withoutNonFinite(field.value()));
        return out;
    }
    default:
        return value;
    }
}

// Gives a null pointer, not a script null, when the text is not valid JSON; toJS() relies on that
// to try again.
JSValueRef parseInEngine(JSContextRef ctx, const std::string& text)
{
    JSStr source(text);
    return JSValueMakeFromJSONString(ctx, source);
}

} // namespace

JSValueRef toJS(JSContextRef ctx, const host::Value& value)
{
    switch (value.kind()) {
    case json::kind::null:
        return JSValueMakeNull(ctx);
    case json::kind::bool_:
        return JSValueMakeBoolean(ctx, value.get_bool());
    case json::kind::int64:
        // Script numbers are doubles, so integers past 2^53 may round: 9007199254740993 becomes
        // 9007199254740992.
        return JSValueMakeNumber(ctx, static_cast<double>(value.get_int64()));
    case json::kind::uint64:
        return JSValueMakeNumber(ctx, static_cast<double>(value.get_uint64()));
    case json::kind::double_:
        return std::isfinite(value.get_double()) ? JSValueMakeNumber(ctx, value.get_double()) : JSValueMakeNull(ctx);
    case json::kind::string:
        return makeString(ctx, value.get_string());
    case json::kind::array:
    case json::kind::object:
        break;
    }
    // Containers: the engine's own JSON.parse builds them from their text.
    if (JSValueRef made = parseInEngine(ctx, json::serialize(value)))
        return made;
    // The library writes non-finite doubles as no JSON reader accepts them.
    if (JSValueRef made = parseInEngine(ctx, json::serialize(withoutNonFinite(value))))
        return made;
    // Reached when both texts were refused; the caller gets a script null and no error.
    return JSValueMakeNull(ctx);
}

} // namespace scripthost
