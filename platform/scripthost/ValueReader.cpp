/*
 * Splits each read on whether the value is an object: an object goes through m_snapshot into a
 * read-only document, while any other value is converted on the spot by readPrimitive(). Both
 * public reads share that split and differ in what they hand back: read() a host::Value,
 * readDocument() the document itself or a primitive wrapped in one. The private steps describe a
 * failure as a Refusal, which the public reads turn into the caller's message.
 */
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
    // A starting value only: a step that returns nothing sets its own refusal first. On success
    // `error` is left as it was.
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
        out = m_snapshot.read(value, refusal);
    } else if (auto primitive = readPrimitive(value, refusal)) {
        out = host::JSONDocument::of(*primitive);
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
        // Units undercount bytes, so the converted text is measured again: 30,000,000 units of a
        // three-byte character pass the check above but make 90,000,000 bytes, over the 67,108,864
        // allowed.
        if (text->size() > kMaxJSONBytes) {
            refusal = {RefusalKind::Text, {}, {}};
            return std::nullopt;
        }
        return host::Value(json::string(*text));
    }
    case kJSTypeObject:
        break;
    default:
        // A type without a case above is taken to be a BigInt, which JSON cannot hold.
        refusal = {RefusalKind::BigInt, {}, {}};
        return std::nullopt;
    }
    refusal = {RefusalKind::Unreadable, {}, "an object read as a primitive"};
    return std::nullopt;
}

std::optional<host::Value> ValueReader::readObject(JSValueRef value, Refusal& refusal)
{
    auto document = m_snapshot.read(value, refusal);
    if (!document)
        return std::nullopt;
    // Built from the document into one arena that the argument's values share.
    auto arena = json::make_shared_resource<json::monotonic_resource>(document->sizeHint());
    // An empty result is reported as too many values, the bound passed here.
    auto out = document->toValue(arena, kMaxValues);
    if (!out)
        refusal = {RefusalKind::Values, {}, {}};
    return out;
}

std::optional<host::Value> toValue(JSContextRef ctx, JSValueRef value, std::string& error)
{
    // The reader lives for this one call, so each call sets up the snapshot script again; a
    // ValueReader that is kept does so once.
    ValueReader reader(ctx);
    return reader.read(value, error);
}

} // namespace scripthost
