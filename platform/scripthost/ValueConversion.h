#pragma once
// Script values ↔ host::Value, on the script thread, by JSON's rules.
//
// Script → native: what JSON.parse(JSON.stringify(value)) makes of the value
// (an ordinary object lists index keys first, whatever order a proxy
// gives), read in one visit of the value (ValueSnapshot.js) and laid out
// natively as a read-only document (ValueTapeDocument.h): no JSON text is
// written or parsed, and no copy of the value is made in the script.
// - NaN and ±Infinity become null; functions, symbols and undefined are left
//   out of objects and become null in arrays (a top-level one is null);
//   toJSON is honoured (a Date crosses as its ISO text); an object gives its
//   own enumerable string-keyed properties; a proxy of an array is an array.
// - Numbers keep the script's double exactly: whole ones below 1e21 as int64
//   (uint64 past it), others as doubles, whatever digits the engine writes
//   (it writes 2^63 as 9223372036854776000).
// - Every getter, toJSON and proxy trap runs once per conversion, as often
//   as in one JSON.stringify of the value.
// - Refused, with a message naming where (but for the two size bounds and
//   what a getter, toJSON or trap throws): cycles, nesting deeper than
//   kMaxDepth, BigInts, strings with a lone surrogate (UTF-8 cannot carry
//   one; they are not replaced), more than kMaxValues values or more than
//   kMaxJSONBytes of JSON text (ValueLimits.h), and whatever a getter,
//   toJSON or trap throws. ValueRefusal.h words the messages.
// - readDocument() gives the read-only document (host::JSONDocument) and
//   builds nothing more, for arguments a module only reads; read() builds a
//   host::Value from that document in one pass. Both follow these rules.
// - The visit bounds the value as it reads it (ValueSnapshot.js): a value
//   shared at every level, a sparse array of huge length, or a typed array of
//   huge length (counted by its length, as it renders one key per element)
//   is refused instead of rendered into gigabytes.
// - Messages stay short whatever the keys: each key in a path is clipped and
//   a long path keeps its two ends.
//
// ValueReader (ValueReader.h) reads by these rules; toJS (ValueToScript.cpp)
// writes by the ones below.
//
// Native → script: as JSON.parse makes the value's JSON text, so a
// "__proto__" key is an own property; non-finite doubles become null.
#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>

#include "Value.h"
#include "ValueLimits.h"
#include "ValueReader.h"

namespace scripthost {

// One-off reading with a reader made for the call (tests, tools).
std::optional<host::Value> toValue(JSContextRef ctx, JSValueRef value, std::string& error);

// Native → script. Null becomes null (callers turn a top-level nil into
// undefined where the contract says "no value").
JSValueRef toJS(JSContextRef ctx, const host::Value& value);

} // namespace scripthost
