#pragma once
// Script values ↔ host::Value, on the script thread.
//
// Script → native rules:
// - null and undefined → null; booleans → booleans; strings → UTF-8 text;
//   numbers → integers when exact (|n| < 2^53), else doubles.
// - arrays → arrays; other objects → dictionaries of their enumerable
//   properties.
// - Inside an object, a property whose value is undefined is left out; inside
//   an array, undefined becomes null (the rules JSON uses).
// - Refused with a TypeError message naming the path: NaN and ±Infinity,
//   strings with a lone surrogate, functions, symbols and BigInts inside a
//   value, cycles, and nesting deeper than kMaxDepth.
// Conversion recurses at most kMaxDepth levels, so no input can exhaust the stack.
#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>

#include "Value.h"

namespace scripthost {

inline constexpr int kMaxDepth = 256;

// Answers the value, or nothing with `error` set to a message such as
// "cyclic value at .hapticEvents[0]".
std::optional<host::Value> toValue(JSContextRef ctx, JSValueRef value, std::string& error);

// Native → script. Null becomes null (callers turn a top-level nil into
// undefined where the contract says "no value").
JSValueRef toJS(JSContextRef ctx, const host::Value& value);

} // namespace scripthost
