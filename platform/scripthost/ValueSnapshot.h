#pragma once
// The script side of reading a value: one visit (ValueSnapshot.js) reads and
// bounds it into a flat tape, and native code lays the tape out as a
// read-only document (ValueTapeDocument): no JSON text is written or parsed.
//
// Guarantees: every getter, toJSON and proxy trap runs once per read, in
// the visit. A value past a bound (ValueConversion.h) is refused before any
// document is made. A read made while another is visiting its value (a
// getter or toJSON that calls native code) has a visit of its own: each
// gives what it would give made on its own, the inner one first.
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
    // One visit's script state and its tape's native side: the keys a visit
    // has numbered are known to its own document maker only.
    struct Visit {
        explicit Visit(JSContextRef ctx) : ctx(ctx) {}
        ~Visit();
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;

        JSContextRef ctx;
        JSObjectRef holder = nullptr; // protected
        JSObjectRef read = nullptr;   // the holder keeps it
        std::int32_t* header = nullptr;
        const std::int32_t* ops = nullptr;
        const double* vals = nullptr;
        ValueTapeDocument documents;
    };

    // A fresh visit state from the script's maker; false when none could be
    // made (`exception` says why when the maker threw: out of stack, say).
    bool open(Visit& visit, JSValueRef* exception);
    std::optional<host::JSONDocument> readIn(Visit& visit, JSValueRef value, Refusal& refusal);
    Refusal refusalFrom(JSValueRef list);
    // The visit's arrays, taken again after it replaced them.
    void takeArrays(Visit& visit);

    JSContextRef m_ctx;
    JSObjectRef m_makeVisit = nullptr; // protected
    JSValueRef m_bounds[3] = {};       // depth, values, bytes
    Visit m_visit;                     // the one a read not made inside another takes
    unsigned m_visiting = 0;           // reads whose visit runs now
};

} // namespace scripthost
