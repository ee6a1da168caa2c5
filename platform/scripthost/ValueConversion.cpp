#include "ValueConversion.h"

#include <cmath>
#include <vector>

#include "JSUtil.h"

namespace scripthost {

namespace {

constexpr const char kMarshalSource[] =
#include "Marshal.js.inc"
    ;

// A key as a message shows it: at most 40 bytes, cut at a character
// boundary, so a message stays short however long the keys of its path.
std::string clipped(const std::string& key)
{
    constexpr std::size_t kMaxKeyInMessage = 40;
    if (key.size() <= kMaxKeyInMessage)
        return key;
    std::size_t n = kMaxKeyInMessage;
    while (n > 0 && (static_cast<unsigned char>(key[n]) & 0xC0) == 0x80)
        --n;
    return key.substr(0, n) + "\u2026";
}

struct Converter {
    JSContextRef ctx;
    std::string& error;
    std::vector<JSObjectRef> ancestors; // the objects being converted, for cycle checks
    std::string path;                   // where we are, for messages
    JSObjectRef keysFn;    // Object.keys, so only own enumerable properties count
    JSObjectRef isArrayFn; // Array.isArray, which also sees arrays behind proxies
    JSStr lengthKey{"length"};
    std::size_t budget = kMaxValues;
    std::size_t textBudget = kMaxTextBytes; // UTF-8 bytes of strings and keys left

    bool isArray(JSObjectRef object)
    {
        if (!isArrayFn)
            return JSValueIsArray(ctx, object);
        JSValueRef arg = object;
        JSValueRef answer = JSObjectCallAsFunction(ctx, isArrayFn, nullptr, 1, &arg, nullptr);
        return answer && JSValueToBoolean(ctx, answer);
    }

    bool tooMany() { return fail("value holds more than " + std::to_string(kMaxValues) + " values"); }
    bool tooMuchText() { return fail("value holds more than " + std::to_string(kMaxTextBytes) + " bytes of strings and keys"); }

    // A UTF-16 unit is at least one UTF-8 byte: a string longer than what is
    // left is refused before it is converted.
    bool mayFit(JSStringRef s) const { return JSStringGetLength(s) <= textBudget; }
    bool spend(std::size_t bytes)
    {
        if (bytes > textBudget)
            return false;
        textBudget -= bytes;
        return true;
    }

    bool fail(const std::string& what)
    {
        error = what + " at " + (path.empty() ? std::string("top level") : path);
        return false;
    }

    bool convert(JSValueRef v, host::Value& out, int depth)
    {
        if (budget == 0)
            return tooMany();
        --budget;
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
            if (!mayFit(owned))
                return tooMuchText();
            auto text = toUtf8(owned);
            if (!text)
                return fail("string with a lone surrogate cannot be passed to native code");
            if (!spend(text->size()))
                return tooMuchText();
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
        bool ok = isArray(object) ? convertArray(object, out, depth) : convertDictionary(object, out, depth);
        ancestors.pop_back();
        return ok;
    }

    bool convertArray(JSObjectRef array, host::Value& out, int depth)
    {
        JSValueRef exception = nullptr;
        double length = JSValueToNumber(ctx, JSObjectGetProperty(ctx, array, lengthKey, nullptr), &exception);
        out = host::Value::array();
        auto& items = out.get_ref<host::Value::array_t&>();
        double limit = static_cast<double>(budget);
        if (std::isfinite(length) && length > limit)
            return tooMany();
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
        std::vector<JSStr> names;
        if (keysFn) {
            JSValueRef arg = object;
            JSValueRef exception = nullptr;
            JSValueRef keys = JSObjectCallAsFunction(ctx, keysFn, nullptr, 1, &arg, &exception);
            if (exception || !keys || !JSValueIsObject(ctx, keys))
                return fail("reading the property names threw");
            JSObjectRef list = JSValueToObject(ctx, keys, nullptr);
            double n = JSValueToNumber(ctx, JSObjectGetProperty(ctx, list, lengthKey, nullptr), nullptr);
            if (!(n >= 0) || n > static_cast<double>(budget))
                return tooMany();
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
                names.emplace_back(JSValueToStringCopy(ctx, JSObjectGetPropertyAtIndex(ctx, list, static_cast<unsigned>(i), nullptr), nullptr));
        } else {
            JSPropertyNameArrayRef all = JSObjectCopyPropertyNames(ctx, object);
            std::size_t count = JSPropertyNameArrayGetCount(all);
            for (std::size_t i = 0; i < count; ++i)
                names.emplace_back(JSStringRetain(JSPropertyNameArrayGetNameAtIndex(all, i)));
            JSPropertyNameArrayRelease(all);
        }
        std::size_t mark = path.size();
        for (auto& name : names) {
            if (!name.get())
                return fail("unreadable property name");
            JSValueRef exception = nullptr;
            JSValueRef field = JSObjectGetProperty(ctx, object, name, &exception);
            if (exception) {
                path += "." + clipped(toUtf8Lossy(name));
                return fail("reading the property threw");
            }
            // Left out for its undefined value before its name matters, as JSON does.
            if (JSValueIsUndefined(ctx, field))
                continue;
            if (!mayFit(name)) // named by its object: even reading a clip would copy it whole
                return tooMuchText();
            auto key = toUtf8(name);
            if (!key)
                return fail("property name with a lone surrogate");
            path += "." + clipped(*key);
            if (!spend(key->size()))
                return tooMuchText();
            host::Value converted;
            if (!convert(field, converted, depth + 1))
                return false;
            fields.insert_or_assign(std::move(*key), std::move(converted));
            path.resize(mark);
        }
        return true;
    }
};

// Object.defineProperty(object, key, {value, enumerable, writable, configurable}).
void defineField(JSContextRef ctx, JSObjectRef object, const std::string& key, JSValueRef value)
{
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    JSValueRef objectCtor = getProperty(ctx, global, "Object");
    if (!objectCtor || !JSValueIsObject(ctx, objectCtor))
        return;
    JSValueRef define = getProperty(ctx, JSValueToObject(ctx, objectCtor, nullptr), "defineProperty");
    if (!define || !JSValueIsObject(ctx, define))
        return;
    JSObjectRef descriptor = JSObjectMake(ctx, nullptr, nullptr);
    setProperty(ctx, descriptor, "value", value);
    for (const char* flag : {"enumerable", "writable", "configurable"})
        setProperty(ctx, descriptor, flag, JSValueMakeBoolean(ctx, true));
    JSValueRef args[] = {object, makeString(ctx, key), descriptor};
    JSObjectCallAsFunction(ctx, JSValueToObject(ctx, define, nullptr), nullptr, 3, args, nullptr);
}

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
            if (key == "__proto__") {
                // Assigning would replace the prototype; define a plain field instead.
                defineField(ctx, object, key, build(ctx, item));
                continue;
            }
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

class TapeReader {
public:
    TapeReader(const double* tape, std::size_t count, const JSChar* text, std::size_t textLength)
        : m_tape(tape), m_count(count), m_text(text), m_textLength(textLength)
    {
    }

    bool read(host::Value& out, int depth)
    {
        double tag;
        if (depth > kMaxDepth || !next(tag))
            return false;
        switch (static_cast<int>(tag)) {
        case 0: out = nullptr; return true;
        case 1: out = false; return true;
        case 2: out = true; return true;
        case 3: {
            double d;
            if (!next(d) || !std::isfinite(d))
                return false;
            if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0 && !(d == 0 && std::signbit(d)))
                out = static_cast<std::int64_t>(d);
            else
                out = d;
            return true;
        }
        case 4: {
            std::string s;
            if (!string(s))
                return false;
            out = std::move(s);
            return true;
        }
        case 5: {
            double n;
            if (!next(n) || !(n >= 0) || n > static_cast<double>(m_count - m_at))
                return false;
            out = host::Value::array();
            auto& items = out.get_ref<host::Value::array_t&>();
            items.resize(static_cast<std::size_t>(n));
            for (auto& item : items)
                if (!read(item, depth + 1))
                    return false;
            return true;
        }
        case 6: {
            double n;
            if (!next(n) || !(n >= 0) || n > static_cast<double>(m_count - m_at))
                return false;
            out = host::Value::object();
            auto& fields = out.get_ref<host::Value::object_t&>();
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
                std::string key;
                host::Value field;
                if (!string(key) || !read(field, depth + 1))
                    return false;
                fields.insert_or_assign(std::move(key), std::move(field));
            }
            return true;
        }
        default:
            return false;
        }
    }

    bool done() const { return m_at == m_count; }

private:
    bool next(double& d)
    {
        if (m_at >= m_count)
            return false;
        d = m_tape[m_at++];
        return true;
    }

    bool string(std::string& out)
    {
        double offset, length;
        if (!next(offset) || !next(length) || !(offset >= 0) || !(length >= 0) ||
            offset + length > static_cast<double>(m_textLength) || length > static_cast<double>(m_textBudget))
            return false;
        out.clear();
        // False at a lone surrogate.
        if (!appendUtf16AsUtf8(m_text + static_cast<std::size_t>(offset), static_cast<std::size_t>(length), out) ||
            out.size() > m_textBudget)
            return false;
        m_textBudget -= out.size();
        return true;
    }

    const double* m_tape;
    std::size_t m_count;
    const JSChar* m_text;
    std::size_t m_textLength;
    std::size_t m_at = 0;
    std::size_t m_textBudget = kMaxTextBytes; // UTF-8 bytes of strings and keys left
};

} // namespace

std::optional<host::Value> fromTape(const double* tape, std::size_t count, const JSChar* text, std::size_t textLength)
{
    TapeReader reader(tape, count, text, textLength);
    host::Value out;
    if (!reader.read(out, 0) || !reader.done())
        return std::nullopt;
    return out;
}

namespace {
JSObjectRef globalFunction(JSContextRef ctx, const char* object, const char* name)
{
    JSValueRef holder = getProperty(ctx, JSContextGetGlobalObject(ctx), object);
    if (!holder || !JSValueIsObject(ctx, holder))
        return nullptr;
    JSValueRef fn = getProperty(ctx, JSValueToObject(ctx, holder, nullptr), name);
    return fn && JSValueIsObject(ctx, fn) ? JSValueToObject(ctx, fn, nullptr) : nullptr;
}

std::optional<host::Value> walk(JSContextRef ctx, JSValueRef value, std::string& error, JSObjectRef keysFn, JSObjectRef isArrayFn)
{
    Converter converter{ctx, error, {}, {}, keysFn, isArrayFn};
    host::Value out;
    if (!converter.convert(value, out, 0))
        return std::nullopt;
    return out;
}
} // namespace

std::optional<host::Value> toValue(JSContextRef ctx, JSValueRef value, std::string& error)
{
    return walk(ctx, value, error, globalFunction(ctx, "Object", "keys"), globalFunction(ctx, "Array", "isArray"));
}

ValueReader::ValueReader(JSContextRef ctx)
    : m_ctx(ctx)
    , m_tapeKey(JSStringCreateWithUTF8CString("tape"))
    , m_textKey(JSStringCreateWithUTF8CString("text"))
{
    JSStr source(kMarshalSource);
    JSStr url("host-marshal.js");
    JSValueRef parts = JSEvaluateScript(ctx, source, nullptr, url, 1, nullptr);
    if (parts && JSValueIsObject(ctx, parts)) {
        m_parts = JSValueToObject(ctx, parts, nullptr);
        JSValueProtect(ctx, m_parts); // keeps the three functions below alive
        auto part = [&](const char* name) -> JSObjectRef {
            JSValueRef fn = getProperty(ctx, m_parts, name);
            return fn && JSValueIsObject(ctx, fn) ? JSValueToObject(ctx, fn, nullptr) : nullptr;
        };
        m_marshal = part("marshal");
        m_keys = part("keys");
        m_isArray = part("isArray");
    }
}

ValueReader::~ValueReader()
{
    if (m_parts)
        JSValueUnprotect(m_ctx, m_parts);
    JSStringRelease(m_tapeKey);
    JSStringRelease(m_textKey);
}

std::optional<host::Value> ValueReader::read(JSValueRef value, std::string& error)
{
    JSContextRef ctx = m_ctx;
    // Primitives and refused values take the slow path, which also words the refusal.
    if (m_marshal && JSValueIsObject(ctx, value)) {
        JSValueRef flat = JSObjectCallAsFunction(ctx, m_marshal, nullptr, 1, &value, nullptr);
        if (flat && JSValueIsString(ctx, flat)) {
            // Walking a too large value again would only take long to say the same.
            error = "value holds more than " + std::to_string(kMaxValues) + " values";
            return std::nullopt;
        }
        if (flat && JSValueIsObject(ctx, flat)) {
            JSObjectRef parts = JSValueToObject(ctx, flat, nullptr);
            JSValueRef tape = JSObjectGetProperty(ctx, parts, m_tapeKey, nullptr);
            JSValueRef text = JSObjectGetProperty(ctx, parts, m_textKey, nullptr);
            if (tape && text && JSValueIsString(ctx, text) &&
                JSValueGetTypedArrayType(ctx, tape, nullptr) == kJSTypedArrayTypeFloat64Array) {
                JSStr textCopy(JSValueToStringCopy(ctx, text, nullptr));
                JSObjectRef tapeObject = JSValueToObject(ctx, tape, nullptr);
                std::size_t count = JSObjectGetTypedArrayLength(ctx, tapeObject, nullptr);
                // The engine's pointer is only good until its next call: copy at once.
                const auto* bytes = static_cast<const double*>(JSObjectGetTypedArrayBytesPtr(ctx, tapeObject, nullptr));
                std::vector<double> numbers;
                if (bytes)
                    numbers.assign(bytes, bytes + count);
                // Past the bound in UTF-16 units is past it in bytes: the walk
                // below says so, without the text ever being decoded here.
                if (bytes && textCopy.get() && JSStringGetLength(textCopy) <= kMaxTextBytes) {
                    if (auto decoded = fromTape(numbers.data(), numbers.size(), JSStringGetCharactersPtr(textCopy),
                                                JSStringGetLength(textCopy)))
                        return decoded;
                }
            }
        }
    }
    return walk(ctx, value, error, m_keys, m_isArray);
}

JSValueRef toJS(JSContextRef ctx, const host::Value& value)
{
    return build(ctx, value);
}

} // namespace scripthost
