#pragma once
// The script side of reading a value: one visit (ValueSnapshot.js) reads and
// bounds it into a flat tape, and native code writes the tape as the JSON
// text the engine's JSON.stringify writes for it, in UTF-8 (ValueTapeText).
//
// Guarantees: every getter, toJSON and proxy trap runs once per render, in
// the visit. A value past a bound (ValueConversion.h) is refused before any
// text is made. The text lives in a buffer reused by the next render and is
// followed by at least kTextPadding readable bytes, as the parsers want.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ValueRefusal.h"
#include "ValueTapeText.h"

namespace scripthost {

class ValueSnapshot {
public:
    static constexpr std::size_t kTextPadding = 64;

    // Made on the context's thread before any script of it runs, so the
    // intrinsics the visit captures are the engine's own.
    explicit ValueSnapshot(JSContextRef ctx);
    ~ValueSnapshot();
    ValueSnapshot(const ValueSnapshot&) = delete;
    ValueSnapshot& operator=(const ValueSnapshot&) = delete;

    // The value's JSON text in UTF-8, empty where JSON has none (a function,
    // say); or nothing with `refusal` set.
    std::optional<std::string_view> render(JSValueRef value, Refusal& refusal);

    // After a value of `text` bytes: memory past what such values need is let go.
    void keepFor(std::size_t text);

private:
    Refusal refusalFrom(JSValueRef list);
    // The visit's arrays, taken again after it replaced them.
    void takeArrays();

    JSContextRef m_ctx;
    JSObjectRef m_holder = nullptr; // protected
    JSObjectRef m_read = nullptr;   // the holder keeps it
    std::int32_t* m_header = nullptr;
    const std::int32_t* m_ops = nullptr;
    const double* m_vals = nullptr;
    ValueTapeText m_text{kTextPadding};
};

} // namespace scripthost
