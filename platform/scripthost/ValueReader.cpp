#include "ValueReader.h"

#include <boost/json/monotonic_resource.hpp>

#include "JSUtil.h"
#include "ValueConversion.h"

namespace scripthost {

namespace json = boost::json;

ValueReader::ValueReader(JSContextRef ctx)
    : m_ctx(ctx)
    , m_snapshot(ctx)
{
}

std::optional<host::Value> ValueReader::read(JSValueRef value, std::string& error)
{
    Refusal refusal{RefusalKind::Unreadable, {}, {}};
    auto out = JSValueIsObject(m_ctx, value) ? readObject(value, refusal) : readPrimitive(value, refusal);
    if (!out)
        error = refusal.message();
    return out;
}

std::optional<host::JSONDocument> ValueReader::readDocument(JSValueRef value, std::string& error)
{
    Refusal refusal{RefusalKind::Unreadable, {}, {}};
    std::optional<host::JSONDocument> out;
    if (JSValueIsObject(m_ctx, value)) {
        out = readObjectDocument(value, refusal);
    } else if (auto primitive = readPrimitive(value, refusal)) {
        out = m_parser.documentOf(*primitive, refusal);
    }
    if (!out)
        error = refusal.message();
    return out;
}

// What JSON.stringify and a parse would give, without either.
std::optional<host::Value> ValueReader::readPrimitive(JSValueRef value, Refusal& refusal)
{
    JSContextRef ctx = m_ctx;
    switch (JSValueGetType(ctx, value)) {
    case kJSTypeUndefined:
    case kJSTypeNull:
    case kJSTypeSymbol:
        return host::Value(nullptr);
    case kJSTypeBoolean:
        return host::Value(JSValueToBoolean(ctx, value));
    case kJSTypeNumber:
        return host::scriptNumber(JSValueToNumber(ctx, value, nullptr));
    case kJSTypeString: {
        JSStr s(JSValueToStringCopy(ctx, value, nullptr));
        if (!s.get()) {
            refusal = {RefusalKind::Unreadable, {}, "a string the engine cannot copy"};
            return std::nullopt;
        }
        // A UTF-16 unit is at least one UTF-8 byte: refused before it is converted.
        if (JSStringGetLength(s) > kMaxJSONBytes) {
            refusal = {RefusalKind::Text, {}, {}};
            return std::nullopt;
        }
        auto text = toUtf8(s);
        if (!text) {
            refusal = {RefusalKind::LoneSurrogate, {}, {}};
            return std::nullopt;
        }
        if (text->size() > kMaxJSONBytes) {
            refusal = {RefusalKind::Text, {}, {}};
            return std::nullopt;
        }
        return host::Value(json::string(*text));
    }
    case kJSTypeObject:
        break;
    default:
        refusal = {RefusalKind::BigInt, {}, {}};
        return std::nullopt;
    }
    refusal = {RefusalKind::Unreadable, {}, "an object read as a primitive"};
    return std::nullopt;
}

std::optional<host::Value> ValueReader::readObject(JSValueRef value, Refusal& refusal)
{
    auto rendered = m_snapshot.render(value, refusal);
    if (!rendered)
        return std::nullopt;
    if (rendered->empty())
        return host::Value(nullptr); // nothing JSON carries: as an undefined argument
    std::string_view text = *rendered;

    // Parsed once, and built from the parse into one arena that the
    // argument's values share.
    auto arena = json::make_shared_resource<json::monotonic_resource>(text.size() * 2);
    std::optional<host::Value> out;
    if (auto parsed = m_parser.parse(text, arena, refusal)) {
        if (parsed->value)
            out = std::move(parsed->value);
        else if (!(out = parsed->document->toValue(arena, kMaxValues)))
            refusal = {RefusalKind::Values, {}, {}};
    }
    m_snapshot.keepFor(text.size());
    m_parser.keepFor(text.size());
    return out;
}

std::optional<host::JSONDocument> ValueReader::readObjectDocument(JSValueRef value, Refusal& refusal)
{
    auto rendered = m_snapshot.render(value, refusal);
    if (!rendered)
        return std::nullopt;
    if (rendered->empty())
        return host::JSONDocument();
    std::string_view text = *rendered;

    // Parsed as it is: the document keeps the text's values in one tape.
    std::optional<host::JSONDocument> out;
    if (auto parsed = m_parser.parse(text, json::storage_ptr(), refusal))
        out = parsed->document ? std::move(parsed->document) : m_parser.documentOf(*parsed->value, refusal);
    m_snapshot.keepFor(text.size());
    m_parser.keepFor(text.size());
    return out;
}

std::optional<host::Value> toValue(JSContextRef ctx, JSValueRef value, std::string& error)
{
    ValueReader reader(ctx);
    return reader.read(value, error);
}

} // namespace scripthost
