#pragma once
// Script values ↔ host::Value, on the script thread, by JSON's rules.
//
// Script → native: the value as the engine's own JSON.stringify renders it
// (captured before the bundle can replace it), parsed back once, by simdjson.
// - NaN and ±Infinity become null; functions, symbols and undefined are left
//   out of objects and become null in arrays (a top-level one is null);
//   toJSON is honoured (a Date crosses as its ISO text); an object gives its
//   own enumerable string-keyed properties; a proxy of an array is an array.
// - Numbers keep the script's double exactly: whole ones below 1e21 as int64
//   (uint64 past it), others as doubles, whatever digits the engine writes
//   (it writes 2^63 as 9223372036854776000).
// - Every getter, toJSON and proxy trap runs once per conversion, as often
//   as in one JSON.stringify of the value.
// - Refused, with a message naming where (but for the two size bounds):
//   cycles, nesting deeper than kMaxDepth, BigInts, strings with a lone surrogate (UTF-8 cannot carry one; they are not
//   replaced), more than kMaxValues values or more than kMaxJSONBytes of
//   JSON text, and whatever a getter or toJSON throws.
// - readDocument() gives the parse as a read-only document
//   (host::JSONDocument) and builds nothing, for arguments a module only
//   reads; read() builds a host::Value from that parse in one pass. Both
//   follow these rules.
// - The engine renders a plain copy made in one visit of the value, which
//   bounds it first (ValuePath.js): a value shared at every level, a sparse
//   array of huge length, or a typed array of huge length (counted by its
//   length, as it renders one key per element) is refused instead of
//   rendered into gigabytes.
// - Messages stay short whatever the keys: each key in a path is clipped and
//   a long path keeps its two ends.
//
// Native → script: as JSON.parse makes the value's JSON text, so a
// "__proto__" key is an own property; non-finite doubles become null.
#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <optional>
#include <string>

#include "JSONDocument.h"
#include "Value.h"

namespace scripthost {

inline constexpr int kMaxDepth = 256;
// Bounds on one converted argument: its values (each takes native memory
// however short its text) and its JSON text in UTF-8 bytes.
inline constexpr std::size_t kMaxValues = 4'000'000;
inline constexpr std::size_t kMaxJSONBytes = std::size_t{64} << 20;

// Reads script values on the thread of its context. Make it before any
// script of the context runs, so it captures the engine's own intrinsics.
class ValueReader {
public:
    explicit ValueReader(JSContextRef ctx);
    ~ValueReader();
    ValueReader(const ValueReader&) = delete;
    ValueReader& operator=(const ValueReader&) = delete;

    // The value, or nothing with `error` set to a message such as
    // "cyclic value at .hapticEvents[0]".
    std::optional<host::Value> read(JSValueRef value, std::string& error);
    // The same value, parsed for reading only: no host::Value is built.
    std::optional<host::JSONDocument> readDocument(JSValueRef value, std::string& error);

private:
    struct Parsing;
    std::optional<host::Value> readObject(JSValueRef value, std::string& error);
    // The rendered text parsed once, or nothing with either `error` set or,
    // for a text the document parser refuses only for an integer past 64
    // bits, `fallback` holding the value (allocated from `storage`).
    std::optional<host::JSONDocument> parse(std::string_view json, boost::json::storage_ptr storage,
                                            std::optional<host::Value>& fallback, std::string& error);
    // The value's JSON text in UTF-8 (in a buffer reused by the next call,
    // padded for the parsers), or nothing with `error` set.
    std::optional<std::string_view> render(JSValueRef value, std::string& error);
    std::string refusal(JSValueRef refused);

    JSContextRef m_ctx;
    JSObjectRef m_snapshot = nullptr; // protected; renders a value (ValuePath.js)
    std::unique_ptr<Parsing> m_parsing; // reused buffers
};

// One-off reading with a reader made for the call (tests, tools).
std::optional<host::Value> toValue(JSContextRef ctx, JSValueRef value, std::string& error);

// Native → script. Null becomes null (callers turn a top-level nil into
// undefined where the contract says "no value").
JSValueRef toJS(JSContextRef ctx, const host::Value& value);

} // namespace scripthost
