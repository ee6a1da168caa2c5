#include "ValueConversion.h"

#include <boost/json/monotonic_resource.hpp>
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <variant>
#include <vector>

#include "JSUtil.h"

namespace scripthost {

namespace json = boost::json;

namespace {

constexpr const char kValuePathSource[] =
#include "ValuePath.js.inc"
    ;

// Message bounds: a key is clipped to this many bytes, and a path longer
// than twice kPathEnds segments keeps that many at each end.
constexpr std::size_t kMaxKeyInMessage = 40;
constexpr std::size_t kPathEnds = 8;

// ---- Paths for messages --------------------------------------------------

using Segment = std::variant<std::string, std::size_t>; // key or index

// At most `limit` bytes of `key`, cut at a character boundary.
std::string clipKey(std::string_view key)
{
    if (key.size() <= kMaxKeyInMessage)
        return std::string(key);
    std::size_t n = kMaxKeyInMessage;
    while (n > 0 && (static_cast<unsigned char>(key[n]) & 0xC0) == 0x80)
        --n;
    return std::string(key.substr(0, n)) + "\u2026";
}

std::string pathText(const std::vector<Segment>& path)
{
    if (path.empty())
        return "top level";
    std::string out;
    auto append = [&](const Segment& s) {
        if (auto* key = std::get_if<std::string>(&s))
            out += "." + *key;
        else
            out += "[" + std::to_string(std::get<std::size_t>(s)) + "]";
    };
    if (path.size() <= 2 * kPathEnds) {
        for (auto& s : path)
            append(s);
        return out;
    }
    for (std::size_t i = 0; i < kPathEnds; ++i)
        append(path[i]);
    out += " \u2026 (" + std::to_string(path.size() - 2 * kPathEnds) + " more) \u2026 ";
    for (std::size_t i = path.size() - kPathEnds; i < path.size(); ++i)
        append(path[i]);
    return out;
}

std::string at(const std::string& what, const std::vector<Segment>& path)
{
    return what + " at " + pathText(path);
}

std::string tooLarge()
{
    return "value holds more than " + std::to_string(kMaxJSONBytes) + " bytes as JSON";
}

std::string tooDeep()
{
    return "value nested deeper than " + std::to_string(kMaxDepth) + " levels";
}

constexpr const char kLoneSurrogate[] = "a string with a lone surrogate cannot be passed to native code";

std::string tooMany()
{
    return "value holds more than " + std::to_string(kMaxValues) + " values";
}

// ---- The text, walked on demand ----------------------------------------------

// Walks the engine's text with the library's on-demand parser, which reads
// any number as a double, integers past 64 bits too. Run only when the
// document parse refused the text: to say where it stopped, and to build
// the value when what it refused is such an integer (the engine writes whole
// doubles below 1e21 in plain digits). Recursive, at most kMaxDepth levels.
class TextWalk {
public:
    std::vector<Segment> path; // where the walk is, or stopped
    bool tooMany = false;

    // `text` (padded for the parser) into `out`, which has the value's storage.
    simdjson::error_code run(simdjson::padded_string_view text, json::value& out)
    {
        simdjson::ondemand::document document;
        if (auto failed = m_parser.iterate(text).get(document))
            return failed;
        return walk(document, out, 0);
    }

private:
    bool count()
    {
        tooMany = ++m_values > kMaxValues;
        return !tooMany;
    }

    template<typename Value>
    simdjson::error_code walk(Value& value, json::value& out, int depth)
    {
        if (!count())
            return simdjson::CAPACITY;
        simdjson::ondemand::json_type type;
        if (auto failed = value.type().get(type))
            return failed;
        switch (type) {
        case simdjson::ondemand::json_type::array: {
            if (depth == kMaxDepth)
                return simdjson::DEPTH_ERROR;
            simdjson::ondemand::array items;
            if (auto failed = value.get_array().get(items))
                return failed;
            json::array& to = out.emplace_array();
            std::size_t index = 0;
            for (auto item : items) {
                simdjson::ondemand::value next;
                if (auto failed = std::move(item).get(next))
                    return failed;
                path.emplace_back(index++);
                if (auto failed = walk(next, to.emplace_back(nullptr), depth + 1))
                    return failed;
                path.pop_back();
            }
            return simdjson::SUCCESS;
        }
        case simdjson::ondemand::json_type::object: {
            if (depth == kMaxDepth)
                return simdjson::DEPTH_ERROR;
            simdjson::ondemand::object fields;
            if (auto failed = value.get_object().get(fields))
                return failed;
            json::object& to = out.emplace_object();
            for (auto field : fields) {
                simdjson::ondemand::field next;
                std::string_view key;
                if (auto failed = std::move(field).get(next))
                    return failed;
                if (auto failed = next.unescaped_key().get(key))
                    return failed;
                path.emplace_back(clipKey(key));
                // JSON.parse keeps a repeated key's last value.
                json::value& slot = to.insert_or_assign(key, nullptr).first->value();
                if (auto failed = walk(next.value(), slot, depth + 1))
                    return failed;
                path.pop_back();
            }
            return simdjson::SUCCESS;
        }
        case simdjson::ondemand::json_type::number: {
            double d;
            if (auto failed = value.get_double().get(d))
                return failed;
            out = host::scriptNumber(d);
            return simdjson::SUCCESS;
        }
        case simdjson::ondemand::json_type::string: {
            std::string_view text;
            if (auto failed = value.get_string().get(text))
                return failed;
            out.emplace_string() = text;
            return simdjson::SUCCESS;
        }
        case simdjson::ondemand::json_type::boolean: {
            bool b;
            if (auto failed = value.get_bool().get(b))
                return failed;
            out = b;
            return simdjson::SUCCESS;
        }
        case simdjson::ondemand::json_type::null: {
            bool null;
            if (auto failed = value.is_null().get(null))
                return failed;
            return null ? simdjson::SUCCESS : simdjson::TAPE_ERROR;
        }
        }
        return simdjson::TAPE_ERROR;
    }

    simdjson::ondemand::parser m_parser;
    std::size_t m_values = 0;
};

// The message for a text the parser refused with `failed`, named by where
// `walk`, run over the same text, stopped.
std::string parseRefusal(simdjson::error_code failed, const TextWalk& walk)
{
    if (walk.tooMany)
        return tooMany();
    if (failed == simdjson::DEPTH_ERROR)
        return at(tooDeep(), walk.path);
    if (failed == simdjson::STRING_ERROR)
        return at(kLoneSurrogate, walk.path);
    return at(std::string("unreadable value (") + simdjson::error_message(failed) + ")", walk.path);
}

// ---- Native → script -------------------------------------------------------

// A copy with every non-finite double made null, as JSON renders them.
json::value withoutNonFinite(const json::value& value)
{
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

JSValueRef parseInEngine(JSContextRef ctx, const std::string& text)
{
    JSStr source(text);
    return JSValueMakeFromJSONString(ctx, source);
}

// Memory for up to this much JSON text is kept from one argument to the
// next. Past it, what the last argument needed is kept, and let go at the
// next smaller one: a run of huge arguments reuses its pages (fresh pages
// cost more than the parse here), a single one does not stay resident.
constexpr std::size_t kKeptText = std::size_t{4} << 20;

// One document kept for the next argument's parse: a document comes back
// when the module drops its last copy, on whichever queue that is.
class SpareDocument : public std::enable_shared_from_this<SpareDocument> {
public:
    std::shared_ptr<simdjson::dom::document> take()
    {
        std::unique_ptr<simdjson::dom::document> document;
        {
            std::lock_guard lock(m_mutex);
            document = std::move(m_spare);
        }
        if (!document)
            document = std::make_unique<simdjson::dom::document>();
        return {document.release(), [spare = weak_from_this()](simdjson::dom::document* dropped) {
                    std::unique_ptr<simdjson::dom::document> owned(dropped);
                    if (auto alive = spare.lock())
                        alive->give(std::move(owned));
                }};
    }
    // Documents for more than `text` bytes are no longer kept.
    void keepUpTo(std::size_t text)
    {
        std::unique_ptr<simdjson::dom::document> dropped; // freed outside the lock
        std::lock_guard lock(m_mutex);
        m_keep = text;
        if (m_spare && m_spare->capacity() > m_keep)
            dropped = std::move(m_spare);
    }

private:
    void give(std::unique_ptr<simdjson::dom::document> document)
    {
        std::lock_guard lock(m_mutex);
        if (!m_spare && document->capacity() <= m_keep)
            m_spare = std::move(document);
    }

    std::mutex m_mutex;
    std::unique_ptr<simdjson::dom::document> m_spare;
    std::size_t m_keep = kKeptText;
};

} // namespace

// Buffers kept from one read to the next.
struct ValueReader::Parsing {
    std::unique_ptr<char[]> utf8;
    std::size_t capacity = 0;
    simdjson::dom::parser dom = domParser();
    std::shared_ptr<SpareDocument> spare = std::make_shared<SpareDocument>();
    std::size_t keep = kKeptText; // text bytes the kept memory serves

    // Room for `n` bytes and the padding the parsers may read past them.
    char* reserve(std::size_t n)
    {
        n += simdjson::SIMDJSON_PADDING;
        if (n > capacity) {
            utf8.reset(new char[n]); // not zeroed: only what is written is read
            capacity = n;
        }
        return utf8.get();
    }
    // After an argument of `text` bytes of JSON (see kKeptText).
    void keepFor(std::size_t text)
    {
        keep = std::max(kKeptText, text);
        if (capacity > 3 * keep + simdjson::SIMDJSON_PADDING) {
            utf8.reset();
            capacity = 0;
        }
        if (dom.capacity() > keep)
            dom = domParser();
        spare->keepUpTo(keep);
    }
    static simdjson::dom::parser domParser()
    {
        simdjson::dom::parser parser;
        // The library counts the document itself as a level.
        if (parser.allocate(simdjson::SIMDJSON_PADDING, kMaxDepth + 1) != simdjson::SUCCESS)
            return simdjson::dom::parser();
        return parser;
    }
};

ValueReader::ValueReader(JSContextRef ctx)
    : m_ctx(ctx)
    , m_parsing(std::make_unique<Parsing>())
{
    JSStr source(kValuePathSource);
    JSStr url("host-value-path.js");
    JSValueRef snapshot = JSEvaluateScript(ctx, source, nullptr, url, 1, nullptr);
    if (snapshot && JSValueIsObject(ctx, snapshot)) {
        m_snapshot = JSValueToObject(ctx, snapshot, nullptr);
        JSValueProtect(ctx, m_snapshot);
    }
}

ValueReader::~ValueReader()
{
    if (m_snapshot)
        JSValueUnprotect(m_ctx, m_snapshot);
}

std::optional<host::Value> ValueReader::read(JSValueRef value, std::string& error)
{
    JSContextRef ctx = m_ctx;
    // Primitives directly: what JSON.stringify and a parse would give, without either.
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
            error = "unreadable string at top level";
            return std::nullopt;
        }
        // A UTF-16 unit is at least one UTF-8 byte: refused before it is converted.
        if (JSStringGetLength(s) > kMaxJSONBytes) {
            error = tooLarge() + " at top level";
            return std::nullopt;
        }
        auto text = toUtf8(s);
        if (!text) {
            error = std::string(kLoneSurrogate) + " at top level";
            return std::nullopt;
        }
        if (text->size() > kMaxJSONBytes) {
            error = tooLarge() + " at top level";
            return std::nullopt;
        }
        return host::Value(json::string(*text));
    }
    case kJSTypeObject:
        return readObject(value, error);
    default:
        error = "a BigInt cannot be passed to native code at top level";
        return std::nullopt;
    }
}

std::optional<std::string_view> ValueReader::render(JSValueRef value, std::string& error)
{
    JSContextRef ctx = m_ctx;
    if (!m_snapshot) {
        error = "the engine's JSON is unavailable";
        return std::nullopt;
    }
    // 1. One visit copies and bounds the value (every getter and toJSON runs
    // here, once), then the engine renders the copy.
    JSValueRef args[] = {value, JSValueMakeNumber(ctx, kMaxDepth), JSValueMakeNumber(ctx, kMaxValues),
                         JSValueMakeNumber(ctx, kMaxJSONBytes)};
    JSValueRef exception = nullptr;
    JSValueRef rendered = JSObjectCallAsFunction(ctx, m_snapshot, nullptr, 4, args, &exception);
    if (exception) {
        std::string thrown = describe(ctx, exception);
        if (thrown.find("Out of memory") != std::string::npos)
            error = tooLarge();
        else
            error = "reading the value threw " + clipKey(thrown);
        return std::nullopt;
    }
    if (rendered && JSValueIsArray(ctx, rendered)) {
        error = refusal(rendered);
        return std::nullopt;
    }
    // Nothing JSON can carry (a function, say): as an undefined argument.
    if (!rendered || !JSValueIsString(ctx, rendered))
        return std::string_view();
    JSStr text(JSValueToStringCopy(ctx, rendered, nullptr));
    std::size_t length = JSStringGetLength(text);
    if (length > kMaxJSONBytes) {
        error = tooLarge();
        return std::nullopt;
    }

    // 3. Its text as UTF-8 (the engine escapes lone surrogates, so this never
    // fails). Up to kKeptText through the engine's UTF-16, sixteen units at a
    // time; past it the engine's own conversion is faster than having it
    // widen the text into as many fresh pages again.
    Parsing& p = *m_parsing;
    char* utf8 = p.reserve(3 * length);
    std::optional<std::size_t> size;
    if (length <= kKeptText) {
        size = utf16ToUtf8(JSStringGetCharactersPtr(text), length, utf8);
    } else {
        std::size_t written = JSStringGetUTF8CString(text, utf8, 3 * length + 1);
        size = written > 0 ? written - 1 : 0;
    }
    if (!size || *size > kMaxJSONBytes) {
        error = size ? tooLarge() : kLoneSurrogate;
        p.keepFor(length);
        return std::nullopt;
    }
    return std::string_view(utf8, *size);
}

std::optional<host::JSONDocument> ValueReader::parse(std::string_view json, json::storage_ptr storage,
                                                     std::optional<host::Value>& fallback, std::string& error)
{
    Parsing& p = *m_parsing;
    auto document = p.spare->take();
    auto parsed = p.dom.parse_into_document(*document, json.data(), json.size(), false);
    if (!parsed.error())
        return host::JSONDocument(std::move(document), host::JSONDocument::Numbers::ScriptDoubles);
    // Walked on demand: the value, when an integer past 64 bits was all the
    // document parser refused; otherwise what the walk stopped at says where.
    simdjson::padded_string_view text(json.data(), json.size(), p.capacity);
    TextWalk walk;
    host::Value walked(std::move(storage));
    auto failed = walk.run(text, walked);
    if (parsed.error() == simdjson::NUMBER_ERROR) {
        if (!failed) {
            fallback = std::move(walked);
            return std::nullopt;
        }
        error = parseRefusal(failed, walk);
    } else {
        error = parseRefusal(parsed.error(), walk);
    }
    return std::nullopt;
}

std::optional<host::Value> ValueReader::readObject(JSValueRef value, std::string& error)
{
    auto rendered = render(value, error);
    if (!rendered)
        return std::nullopt;
    if (rendered->empty())
        return host::Value(nullptr);
    std::string_view json = *rendered;

    // 4. Parsed once, and built from the parse into one arena that the
    // argument's values share.
    auto arena = json::make_shared_resource<json::monotonic_resource>(json.size() * 2);
    std::optional<host::Value> out;
    if (auto document = parse(json, arena, out, error)) {
        out = document->toValue(arena, kMaxValues);
        if (!out)
            error = tooMany();
    }
    m_parsing->keepFor(json.size());
    return out;
}

std::optional<host::JSONDocument> ValueReader::readDocument(JSValueRef value, std::string& error)
{
    auto rendered = render(value, error);
    if (!rendered)
        return std::nullopt;
    if (rendered->empty())
        return host::JSONDocument();
    std::string_view json = *rendered;

    // 4. Parsed as it is: the document keeps the text's values in one tape.
    std::optional<host::Value> fallback;
    auto document = parse(json, json::storage_ptr(), fallback, error);
    if (fallback) {
        // An integer past 64 bits: the document is of the value the walk read,
        // whose numbers the document parser takes.
        auto made = m_parsing->spare->take();
        if (!m_parsing->dom.parse_into_document(*made, host::toJSONText(*fallback)).error())
            document = host::JSONDocument(std::move(made), host::JSONDocument::Numbers::ScriptDoubles);
        else
            error = "unreadable value";
    }
    m_parsing->keepFor(json.size());
    return document;
}

// The message for the visit's refusal: [kind, key, key, ...].
std::string ValueReader::refusal(JSValueRef refused)
{
    JSContextRef ctx = m_ctx;
    JSObjectRef list = JSValueToObject(ctx, refused, nullptr);
    double count = JSValueToNumber(ctx, getProperty(ctx, list, "length"), nullptr);
    std::string kind = describe(ctx, JSObjectGetPropertyAtIndex(ctx, list, 0, nullptr));
    if (kind == "values")
        return tooMany();
    if (kind == "text")
        return tooLarge();
    std::string message = kind == "depth"   ? tooDeep()
                          : kind == "cycle" ? "cyclic value"
                                            : "a BigInt cannot be passed to native code";
    std::vector<Segment> path;
    for (unsigned i = 1; i < count; ++i) {
        JSValueRef segment = JSObjectGetPropertyAtIndex(ctx, list, i, nullptr);
        if (JSValueIsNumber(ctx, segment)) {
            path.emplace_back(static_cast<std::size_t>(JSValueToNumber(ctx, segment, nullptr)));
        } else {
            JSStr key(JSValueToStringCopy(ctx, segment, nullptr));
            path.emplace_back(clipKey(toUtf8Lossy(key)));
        }
    }
    return at(message, path);
}

std::optional<host::Value> toValue(JSContextRef ctx, JSValueRef value, std::string& error)
{
    ValueReader reader(ctx);
    return reader.read(value, error);
}

JSValueRef toJS(JSContextRef ctx, const host::Value& value)
{
    switch (value.kind()) {
    case json::kind::null:
        return JSValueMakeNull(ctx);
    case json::kind::bool_:
        return JSValueMakeBoolean(ctx, value.get_bool());
    case json::kind::int64:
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
    return JSValueMakeNull(ctx);
}

} // namespace scripthost
