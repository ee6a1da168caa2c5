#pragma once
// Small helpers over the engine's C API: owned strings and UTF-8/UTF-16
// conversion that never truncates at NUL and reports lone surrogates.
#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace scripthost {

// Owns one JSStringRef.
class JSStr {
public:
    explicit JSStr(std::string_view utf8);
    explicit JSStr(JSStringRef adopted) : m_ref(adopted) {}
    ~JSStr();
    JSStr(const JSStr&) = delete;
    JSStr& operator=(const JSStr&) = delete;
    JSStr(JSStr&& other) noexcept : m_ref(std::exchange(other.m_ref, nullptr)) {}
    JSStr& operator=(JSStr&&) = delete;
    JSStringRef get() const { return m_ref; }
    operator JSStringRef() const { return m_ref; }

private:
    JSStringRef m_ref;
};

// UTF-16 of a JS string to UTF-8; nothing when it holds a lone surrogate.
std::optional<std::string> toUtf8(JSStringRef string);
// As above, with lone surrogates replaced by U+FFFD (for messages and logs).
std::string toUtf8Lossy(JSStringRef string);
// UTF-16 code units to UTF-8, appended to `out`; false at a lone surrogate
// unless `lossy`, which writes U+FFFD for it.
bool appendUtf16AsUtf8(const JSChar* chars, std::size_t length, std::string& out, bool lossy = false);
// UTF-16 code units to UTF-8 in `out`, which has room for 3 bytes per unit;
// the bytes written, or nothing at a lone surrogate (unless `lossy`, which
// writes U+FFFD for it). Runs of ASCII go 16 units at a time.
std::optional<std::size_t> utf16ToUtf8(const JSChar* chars, std::size_t length, char* out, bool lossy = false);
// Whether `bytes` is well-formed UTF-8; on failure `badOffset` gets the first bad byte.
bool isValidUtf8(std::string_view bytes, std::size_t* badOffset = nullptr);

JSValueRef makeString(JSContextRef ctx, std::string_view utf8);
// String(value), lossy; for reports.
std::string stringOf(JSContextRef ctx, JSValueRef value);
// "Name: message\n<stack>" of a thrown value, for console-style reports.
std::string describeException(JSContextRef ctx, JSValueRef exception);

JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, const char* name);
void setProperty(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef value);
// A TypeError object with `message`, to throw through an exception out-parameter.
JSValueRef makeTypeError(JSContextRef ctx, const std::string& message);

} // namespace scripthost
