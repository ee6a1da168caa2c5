#pragma once
// Script values ↔ host::Value, on the script thread.
//
// Script → native rules:
// - null and undefined → null; booleans → booleans; strings → UTF-8 text;
//   numbers → integers when exact (|n| < 2^53), else doubles.
// - arrays (also behind a proxy) → arrays; other objects → dictionaries of
//   their own enumerable properties.
// - Inside an object, a property whose value is undefined is left out; inside
//   an array, undefined becomes null (the rules JSON uses).
// - Refused with a TypeError message naming the path: NaN and ±Infinity,
//   strings with a lone surrogate, functions, symbols and BigInts inside a
//   value, cycles, nesting deeper than kMaxDepth, more than kMaxValues
//   values in all, and more than kMaxTextBytes of strings and keys.
// Conversion recurses at most kMaxDepth levels, so no input can exhaust the stack.
#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>

#include "Value.h"

namespace scripthost {

inline constexpr int kMaxDepth = 256;
// Values in one converted argument; a value shared at every level is small
// in the script but exponential once expanded, and an array's length is the
// script's to choose, so the expanded size is bounded too.
inline constexpr std::size_t kMaxValues = 4'000'000;
// UTF-8 bytes of all strings and keys in one converted argument, so one huge
// string is refused at once instead of copied for seconds into gigabytes.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024 * 1024;

// Answers the value, or nothing with `error` set to a message such as
// "cyclic value at .hapticEvents[0]".
std::optional<host::Value> toValue(JSContextRef ctx, JSValueRef value, std::string& error);

// Decodes the flat form the script API's marshal() makes of a value: a tape
// of numbers (tags 0 null, 1 false, 2 true, 3 number, 4 string, 5 array,
// 6 object; strings as offset and length into `text`) and one UTF-16 text.
// Every index is checked; nothing when the tape is inconsistent or a
// string holds a lone surrogate (the caller then converts the slow way,
// which explains what is wrong).
std::optional<host::Value> fromTape(const double* tape, std::size_t count, const JSChar* text, std::size_t textLength);

// Reads script values on the thread of its context, the fast way: the value
// is flattened by one call of compiled script (see Marshal.js) and decoded
// without further engine calls; values it refuses are walked again by
// toValue, which says what is wrong. Make it before any script of the
// context runs, so it captures the engine's own intrinsics.
class ValueReader {
public:
    explicit ValueReader(JSContextRef ctx);
    ~ValueReader();
    ValueReader(const ValueReader&) = delete;
    ValueReader& operator=(const ValueReader&) = delete;

    std::optional<host::Value> read(JSValueRef value, std::string& error);

private:
    JSContextRef m_ctx;
    JSObjectRef m_parts = nullptr;   // protected; holds the functions below
    JSObjectRef m_marshal = nullptr;
    JSObjectRef m_keys = nullptr;
    JSObjectRef m_isArray = nullptr;
    JSStringRef m_tapeKey;
    JSStringRef m_textKey;
};

// Native → script. Null becomes null (callers turn a top-level nil into
// undefined where the contract says "no value").
JSValueRef toJS(JSContextRef ctx, const host::Value& value);

} // namespace scripthost
