#include "ValueConversion.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value_stack.hpp>
#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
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

// ---- Numbers ---------------------------------------------------------------

// The value JSON.parse(JSON.stringify(d)) reads, in native form: null for
// non-finite numbers, integers (as the engine writes them, digits below 1e21)
// as int64 or uint64, everything else as the same double.
json::value numberValue(double d)
{
    if (!std::isfinite(d))
        return nullptr;
    if (d == std::trunc(d) && std::fabs(d) < 1e21) {
        if (d >= -0x1p63 && d < 0x1p63)
            return static_cast<std::int64_t>(d);
        if (d >= 0 && d < 0x1p64)
            return static_cast<std::uint64_t>(d);
    }
    return d;
}

// Integers up to this size read exactly from the engine's text. Past it the
// engine writes the shortest text that reads back as the same double, which
// names another integer (2^63 is "9223372036854776000"), so the double is
// taken from the text and numberValue reads it.
constexpr std::int64_t kExactIntegers = std::int64_t{1} << 53;

// The document's numbers as numberValue makes the script's doubles, written
// back into its tape (one word of type, one of value, per number).
void keepScriptNumbers(simdjson::dom::document& document)
{
    using simdjson::internal::tape_type;
    std::uint64_t* tape = document.tape.get();
    std::size_t end = tape[0] & simdjson::internal::JSON_VALUE_MASK;
    for (std::size_t i = 1; i + 1 < end; ++i) {
        auto type = static_cast<tape_type>(tape[i] >> 56);
        if (type != tape_type::INT64 && type != tape_type::UINT64 && type != tape_type::DOUBLE)
            continue;
        std::uint64_t bits = tape[++i];
        double d;
        if (type == tape_type::INT64) {
            auto v = std::bit_cast<std::int64_t>(bits);
            if (v <= kExactIntegers && v >= -kExactIntegers)
                continue;
            d = static_cast<double>(v);
        } else if (type == tape_type::UINT64) {
            d = static_cast<double>(bits);
        } else {
            d = std::bit_cast<double>(bits);
            if (d != std::trunc(d))
                continue;
        }
        json::value number = numberValue(d);
        if (number.is_int64()) {
            tape[i - 1] = std::uint64_t(tape_type::INT64) << 56;
            tape[i] = std::bit_cast<std::uint64_t>(number.get_int64());
        } else if (number.is_uint64()) {
            tape[i - 1] = std::uint64_t(tape_type::UINT64) << 56;
            tape[i] = number.get_uint64();
        } else {
            tape[i - 1] = std::uint64_t(tape_type::DOUBLE) << 56;
            tape[i] = std::bit_cast<std::uint64_t>(number.get_double());
        }
    }
}

// ---- Parsing the engine's JSON text -----------------------------------------

// Builds a json::value (as the library's own parser does, with its
// value_stack), counting values, and reading each double from its text with
// from_chars: the library's own conversion is not always the nearest double.
struct Builder {
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    Builder(json::storage_ptr sp, unsigned char* temp, std::size_t size) : st(std::move(sp), temp, size) {}

    json::value_stack st;
    std::size_t values = 0;
    bool tooMany = false;

    bool count(json::error_code& ec)
    {
        if (++values <= kMaxValues)
            return true;
        tooMany = true;
        ec = json::error::exception;
        return false;
    }

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code& ec) { return count(ec); }
    bool on_object_end(std::size_t n, json::error_code&) { st.push_object(n); return true; }
    bool on_array_begin(json::error_code& ec) { return count(ec); }
    bool on_array_end(std::size_t n, json::error_code&) { st.push_array(n); return true; }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) { st.push_chars(s); return true; }
    bool on_key(json::string_view s, std::size_t, json::error_code&) { st.push_key(s); return true; }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&) { st.push_chars(s); return true; }
    bool on_string(json::string_view s, std::size_t, json::error_code& ec)
    {
        st.push_string(s);
        return count(ec);
    }
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    // Each number as the script had it (see kExactIntegers).
    bool on_int64(std::int64_t i, json::string_view, json::error_code& ec)
    {
        if (i > kExactIntegers || i < -kExactIntegers)
            push(numberValue(static_cast<double>(i)));
        else
            st.push_int64(i);
        return count(ec);
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code& ec)
    {
        push(numberValue(static_cast<double>(u)));
        return count(ec);
    }
    bool on_double(double d, json::string_view text, json::error_code& ec)
    {
        double exact;
        auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), exact);
        push(numberValue(status == std::errc() && end == text.data() + text.size() ? exact : d));
        return count(ec);
    }
    void push(const json::value& number)
    {
        if (number.is_int64())
            st.push_int64(number.get_int64());
        else if (number.is_uint64())
            st.push_uint64(number.get_uint64());
        else
            st.push_double(number.get_double());
    }
    bool on_bool(bool b, json::error_code& ec)
    {
        st.push_bool(b);
        return count(ec);
    }
    bool on_null(json::error_code& ec)
    {
        st.push_null();
        return count(ec);
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

// Follows where the parser is, to say where it stopped; run again over the
// same text only after a parse failed.
struct PathTracker {
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    struct Frame {
        bool array;
        std::size_t next = 0; // arrays: index of the next element
        std::string key;      // objects: the current key, clipped
    };
    std::vector<Frame> frames;
    bool inString = false;

    void element()
    {
        if (!frames.empty() && frames.back().array)
            ++frames.back().next;
    }
    bool value(json::error_code&)
    {
        element();
        return true;
    }
    std::vector<Segment> path() const
    {
        std::vector<Segment> out;
        for (auto& f : frames) {
            if (f.array) {
                if (f.next > 0)
                    out.emplace_back(f.next - 1);
            } else {
                out.emplace_back(f.key);
            }
        }
        return out;
    }

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code&)
    {
        element();
        frames.push_back({false, 0, {}});
        return true;
    }
    bool on_object_end(std::size_t, json::error_code&)
    {
        frames.pop_back();
        return true;
    }
    bool on_array_begin(json::error_code&)
    {
        element();
        frames.push_back({true, 0, {}});
        return true;
    }
    bool on_array_end(std::size_t, json::error_code&)
    {
        frames.pop_back();
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&)
    {
        frames.back().key = clipKey(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&)
    {
        frames.back().key = clipKey(s);
        return true;
    }
    bool on_string_part(json::string_view, std::size_t, json::error_code&)
    {
        if (!inString)
            element();
        inString = true;
        return true;
    }
    bool on_string(json::string_view, std::size_t, json::error_code&)
    {
        if (!inString)
            element();
        inString = false;
        return true;
    }
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(std::int64_t, json::string_view, json::error_code& ec) { return value(ec); }
    bool on_uint64(std::uint64_t, json::string_view, json::error_code& ec) { return value(ec); }
    bool on_double(double, json::string_view, json::error_code& ec) { return value(ec); }
    bool on_bool(bool, json::error_code& ec) { return value(ec); }
    bool on_null(json::error_code& ec) { return value(ec); }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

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

json::parse_options parseOptions()
{
    json::parse_options options;
    options.max_depth = kMaxDepth;
    return options;
}

// The engine's text is JSON, so the parser stops early only at a lone
// surrogate, which the engine writes as an escape ("\udc00") just before
// where the parser stopped (or after it, for a leading half).
bool loneSurrogateNear(std::string_view text, std::size_t stopped)
{
    std::size_t from = stopped > 12 ? stopped - 12 : 0;
    std::string_view around = text.substr(std::min(from, text.size()), 24);
    for (std::size_t at = around.find("\\ud"); at != std::string_view::npos; at = around.find("\\ud", at + 1))
        if (at + 3 < around.size() && std::string_view("89abcdef").find(around[at + 3]) != std::string_view::npos)
            return true;
    return false;
}

// The engine writes whole numbers below 1e21 in plain digits, and the
// document parser takes plain digits only within 64 bits: a copy of `text`
// where integers past that read as the doubles they are ("…0.0"), or nothing
// when there are none.
std::optional<std::string> withLongIntegersAsDoubles(std::string_view text)
{
    auto fits = [](std::string_view digits) {
        const char* end = digits.data() + digits.size();
        if (digits.front() == '-') {
            std::int64_t i;
            return std::from_chars(digits.data(), end, i).ec == std::errc();
        }
        std::uint64_t u;
        return std::from_chars(digits.data(), end, u).ec == std::errc();
    };
    std::string out;
    bool changed = false;
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (inString) {
            out += c;
            ++i;
            if (c == '\\' && i < text.size())
                out += text[i++];
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            out += c;
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            out += c;
            ++i;
            continue;
        }
        std::size_t start = i;
        bool plain = true;
        for (; i < text.size() && std::string_view("0123456789+-.eE").find(text[i]) != std::string_view::npos; ++i)
            if ((text[i] < '0' || text[i] > '9') && i != start)
                plain = false;
        std::string_view number = text.substr(start, i - start);
        out.append(number);
        if (plain && !fits(number)) {
            out += ".0";
            changed = true;
        }
    }
    if (!changed)
        return std::nullopt;
    return out;
}

std::vector<Segment> whereParsingStops(std::string_view text)
{
    json::basic_parser<PathTracker> tracker(parseOptions());
    json::error_code ec;
    tracker.write_some(false, text.data(), text.size(), ec);
    return tracker.handler().path();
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
    unsigned char stack[4096];
    json::basic_parser<Builder> parser{parseOptions(), json::storage_ptr(), stack, sizeof stack};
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
        return numberValue(JSValueToNumber(ctx, value, nullptr));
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

std::optional<host::Value> ValueReader::readObject(JSValueRef value, std::string& error)
{
    auto rendered = render(value, error);
    if (!rendered)
        return std::nullopt;
    if (rendered->empty())
        return host::Value(nullptr);
    std::string_view json = *rendered;

    // 4. Parsed into one arena that the argument's values share.
    Parsing& p = *m_parsing;
    auto arena = json::make_shared_resource<json::monotonic_resource>(json.size() * 2);
    p.parser.reset();
    p.parser.handler().st.reset(arena);
    p.parser.handler().values = 0;
    p.parser.handler().tooMany = false;
    json::error_code ec;
    std::size_t stopped = p.parser.write_some(false, json.data(), json.size(), ec);
    if (ec) {
        if (p.parser.handler().tooMany)
            error = tooMany();
        else if (ec == json::error::too_deep)
            error = at(tooDeep(), whereParsingStops(json));
        else if (ec == json::error::illegal_leading_surrogate || ec == json::error::illegal_trailing_surrogate ||
                 ec == json::error::expected_hex_digit || loneSurrogateNear(json, stopped))
            error = at(kLoneSurrogate, whereParsingStops(json));
        else
            error = at("unreadable value (" + ec.message() + ")", whereParsingStops(json));
        p.parser.handler().st.reset();
        p.keepFor(json.size());
        return std::nullopt;
    }
    host::Value out = p.parser.handler().st.release();
    p.keepFor(json.size());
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
    Parsing& p = *m_parsing;
    auto document = p.spare->take();
    auto parsed = p.dom.parse_into_document(*document, json.data(), json.size(), false);
    if (parsed.error() == simdjson::NUMBER_ERROR) {
        if (auto rewritten = withLongIntegersAsDoubles(json))
            parsed = p.dom.parse_into_document(*document, *rewritten);
    }
    if (parsed.error()) {
        if (parsed.error() == simdjson::DEPTH_ERROR)
            error = at(tooDeep(), whereParsingStops(json));
        else if (parsed.error() == simdjson::STRING_ERROR)
            error = at(kLoneSurrogate, whereParsingStops(json));
        else
            error = at(std::string("unreadable value (") + simdjson::error_message(parsed.error()) + ")",
                       whereParsingStops(json));
        p.keepFor(json.size());
        return std::nullopt;
    }
    keepScriptNumbers(*document);
    p.keepFor(json.size());
    return host::JSONDocument(std::move(document));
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
