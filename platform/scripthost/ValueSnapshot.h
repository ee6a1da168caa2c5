#pragma once
// The script side of reading a value: the engine renders it as JSON text,
// from a plain copy made and bounded in one visit (ValueSnapshot.js), and the
// text comes out as UTF-8.
//
// Guarantees: every getter, toJSON and proxy trap runs once per render, in
// the visit; what the engine renders then holds only data. A value past a
// bound (ValueConversion.h) is refused before any text is made. The text
// lives in a buffer reused by the next render and is followed by at least
// kTextPadding readable bytes, as the parsers want.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "ValueRefusal.h"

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

    JSContextRef m_ctx;
    JSObjectRef m_render = nullptr; // protected
    std::unique_ptr<char[]> m_utf8;
    std::size_t m_capacity = 0;
};

} // namespace scripthost
