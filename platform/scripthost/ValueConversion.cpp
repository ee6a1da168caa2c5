#include "ValueConversion.h"

#include <cmath>
#include <vector>

#include "JSUtil.h"

namespace scripthost {

namespace {

struct Converter {
    JSContextRef ctx;
    std::string& error;
    std::vector<JSObjectRef> ancestors; // the objects being converted, for cycle checks
    std::string path;                   // where we are, for messages
    JSStr lengthKey{"length"};

    bool fail(const std::string& what)
    {
        error = what + " at " + (path.empty() ? std::string("top level") : path);
        return false;
    }

    bool convert(JSValueRef v, host::Value& out, int depth)
    {
        switch (JSValueGetType(ctx, v)) {
        case kJSTypeUndefined:
        case kJSTypeNull:
            out = nullptr;
            return true;
        case kJSTypeBoolean:
            out = JSValueToBoolean(ctx, v);
            return true;
        case kJSTypeNumber: {
            double d = JSValueToNumber(ctx, v, nullptr);
            if (!std::isfinite(d))
                return fail(std::isnan(d) ? "NaN cannot be passed to native code" : "Infinity cannot be passed to native code");
            if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0 && !(d == 0 && std::signbit(d)))
                out = static_cast<std::int64_t>(d);
            else
                out = d;
            return true;
        }
        case kJSTypeString: {
            JSValueRef exception = nullptr;
            JSStringRef s = JSValueToStringCopy(ctx, v, &exception);
            if (!s)
                return fail("unreadable string");
            JSStr owned(s);
            auto text = toUtf8(owned);
            if (!text)
                return fail("string with a lone surrogate cannot be passed to native code");
            out = std::move(*text);
            return true;
        }
        case kJSTypeSymbol:
            return fail("a symbol cannot be passed to native code");
        case kJSTypeObject:
            return convertObject(JSValueToObject(ctx, v, nullptr), out, depth);
        default:
            return fail("a BigInt cannot be passed to native code");
        }
    }

    bool convertObject(JSObjectRef object, host::Value& out, int depth)
    {
        if (depth >= kMaxDepth)
            return fail("value nested deeper than " + std::to_string(kMaxDepth) + " levels");
        if (JSObjectIsFunction(ctx, object))
            return fail("a function cannot be passed to native code here");
        for (JSObjectRef a : ancestors)
            if (a == object) // one object, one reference
                return fail("cyclic value");
        ancestors.push_back(object);
        bool ok = JSValueIsArray(ctx, object) ? convertArray(object, out, depth) : convertDictionary(object, out, depth);
        ancestors.pop_back();
        return ok;
    }

    bool convertArray(JSObjectRef array, host::Value& out, int depth)
    {
        JSValueRef exception = nullptr;
        double length = JSValueToNumber(ctx, JSObjectGetProperty(ctx, array, lengthKey, nullptr), &exception);
        out = host::Value::array();
        auto& items = out.get_ref<host::Value::array_t&>();
        std::size_t n = std::isfinite(length) && length > 0 ? static_cast<std::size_t>(length) : 0;
        items.reserve(n);
        std::size_t mark = path.size();
        for (std::size_t i = 0; i < n; ++i) {
            exception = nullptr;
            JSValueRef item = JSObjectGetPropertyAtIndex(ctx, array, static_cast<unsigned>(i), &exception);
            path += "[" + std::to_string(i) + "]";
            if (exception) {
                path.resize(mark);
                return fail("reading the element threw");
            }
            items.emplace_back();
            if (!convert(item, items.back(), depth + 1))
                return false;
            path.resize(mark);
        }
        return true;
    }

    bool convertDictionary(JSObjectRef object, host::Value& out, int depth)
    {
        out = host::Value::object();
        auto& fields = out.get_ref<host::Value::object_t&>();
        JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx, object);
        std::size_t count = JSPropertyNameArrayGetCount(names);
        std::size_t mark = path.size();
        bool ok = true;
        for (std::size_t i = 0; i < count && ok; ++i) {
            JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
            auto key = toUtf8(name);
            if (!key) {
                ok = fail("property name with a lone surrogate");
                break;
            }
            JSValueRef exception = nullptr;
            JSValueRef field = JSObjectGetProperty(ctx, object, name, &exception);
            path += "." + *key;
            if (exception) {
                ok = fail("reading the property threw");
                break;
            }
            if (!JSValueIsUndefined(ctx, field)) {
                host::Value converted;
                if (!convert(field, converted, depth + 1)) {
                    ok = false;
                    break;
                }
                fields.insert_or_assign(std::move(*key), std::move(converted));
            }
            path.resize(mark);
        }
        JSPropertyNameArrayRelease(names);
        return ok;
    }
};

// Builds children straight into their parent, which a local keeps visible to
// the collector, so no fresh value ever sits only in native heap memory.
JSValueRef build(JSContextRef ctx, const host::Value& value)
{
    switch (value.type()) {
    case host::Value::value_t::null:
    case host::Value::value_t::discarded:
        return JSValueMakeNull(ctx);
    case host::Value::value_t::boolean:
        return JSValueMakeBoolean(ctx, value.get<bool>());
    case host::Value::value_t::number_integer:
        return JSValueMakeNumber(ctx, static_cast<double>(value.get<std::int64_t>()));
    case host::Value::value_t::number_unsigned:
        return JSValueMakeNumber(ctx, static_cast<double>(value.get<std::uint64_t>()));
    case host::Value::value_t::number_float:
        return JSValueMakeNumber(ctx, value.get<double>());
    case host::Value::value_t::string:
        return makeString(ctx, value.get_ref<const std::string&>());
    case host::Value::value_t::array: {
        JSObjectRef array = JSObjectMakeArray(ctx, 0, nullptr, nullptr);
        unsigned i = 0;
        for (auto& item : value)
            JSObjectSetPropertyAtIndex(ctx, array, i++, build(ctx, item), nullptr);
        return array;
    }
    case host::Value::value_t::object: {
        JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
        for (auto& [key, item] : value.items()) {
            JSStr name(key);
            JSObjectSetProperty(ctx, object, name, build(ctx, item), kJSPropertyAttributeNone, nullptr);
        }
        return object;
    }
    case host::Value::value_t::binary:
        break;
    }
    return JSValueMakeNull(ctx);
}

} // namespace

std::optional<host::Value> toValue(JSContextRef ctx, JSValueRef value, std::string& error)
{
    Converter converter{ctx, error, {}, {}};
    host::Value out;
    if (!converter.convert(value, out, 0))
        return std::nullopt;
    return out;
}

JSValueRef toJS(JSContextRef ctx, const host::Value& value)
{
    return build(ctx, value);
}

} // namespace scripthost
