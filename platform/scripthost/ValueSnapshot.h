#pragma once
// The script side of reading a value: one visit (ValueSnapshot.js) reads and
// bounds it into a flat tape, and native code lays the tape out as a
// read-only document (ValueTapeDocument): no JSON text is written or parsed.
//
// Guarantees: every getter, toJSON and proxy trap runs once per read, in
// the visit. A value past a bound (ValueConversion.h) is refused before any
// document is made.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ValueRefusal.h"
#include "JSONDocument.h"
#include "ValueTapeDocument.h"

namespace scripthost {

class ValueSnapshot {
public:
    // Made on the context's thread before any script of it runs, so the
    // intrinsics the visit captures are the engine's own.
    explicit ValueSnapshot(JSContextRef ctx);
    ~ValueSnapshot();
    ValueSnapshot(const ValueSnapshot&) = delete;
    ValueSnapshot& operator=(const ValueSnapshot&) = delete;

    // The value as JSON.parse(JSON.stringify(value)) gives it, null where
    // JSON has nothing (a function, say); or nothing with `refusal` set.
    std::optional<host::JSONDocument> read(JSValueRef value, Refusal& refusal);

private:
    Refusal refusalFrom(JSValueRef list);
    // The visit's arrays, taken again after it replaced them.
    void takeArrays();

    JSContextRef m_ctx;
    JSObjectRef m_holder = nullptr; // protected
    JSObjectRef m_read = nullptr;   // the holder keeps it
    JSValueRef m_bounds[3] = {};    // depth, values, bytes
    std::int32_t* m_header = nullptr;
    const std::int32_t* m_ops = nullptr;
    const double* m_vals = nullptr;
    ValueTapeDocument m_documents;
};

} // namespace scripthost
