/*
 * Carries text between the engine's UTF-16 strings and native UTF-8, and builds the property,
 * error and report helpers on that. Text coming out goes through utf16ToUtf8, where the caller
 * chooses whether a lone surrogate fails the conversion or becomes U+FFFD; text going in is
 * decoded by utf8ToUtf16 and handed over by createString. Exceptions raised by the engine inside
 * these helpers are dropped, so describing one error cannot raise another.
 */
#include "JSUtil.h"

#include "Utf8Decoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <vector>

namespace scripthost {

namespace {
bool convert(JSStringRef string, std::string& out, bool lossy)
{
    out.clear();
    return appendUtf16AsUtf8(JSStringGetCharactersPtr(string), JSStringGetLength(string), out, lossy);
}

// Decodes UTF-8 into UTF-16; answers false on malformed input.
bool utf8ToUtf16(std::string_view in, std::vector<JSChar>& out, std::size_t* badOffset)
{
    out.clear();
    // UTF-16 never needs more units than UTF-8 has bytes, so this is enough room for the whole
    // result.
    out.reserve(in.size());
    Utf8Decoder<std::vector<JSChar>> decoder(out);
    std::uintmax_t bad = 0;
    if (decoder.feed(reinterpret_cast<const unsigned char*>(in.data()), in.size(), true, bad))
        return true;
    if (badOffset)
        *badOffset = static_cast<std::size_t>(bad);
    return false;
}

JSStringRef createString(std::string_view utf8)
{
    std::vector<JSChar> chars;
    if (!utf8ToUtf16(utf8, chars, nullptr)) {
        // Native text is ours and should be valid; keep what decodes.
        chars.clear();
        // Works on single bytes, so one malformed byte costs the string all its non-ASCII text: C3
        // A9 FF becomes three U+FFFD, while ASCII stays as it is.
        for (unsigned char c : utf8)
            chars.push_back(c < 0x80 ? c : 0xFFFD);
    }
    // The engine wants a real pointer even for the empty string.
    static const JSChar kEmpty = 0;
    return JSStringCreateWithCharacters(chars.empty() ? &kEmpty : chars.data(), chars.size());
}
} // namespace

std::optional<std::size_t> utf16ToUtf8(const JSChar* chars, std::size_t length, char* out, bool lossy)
{
    char* o = out;
    std::size_t i = 0;
    // Covers every bit from 7 up: a unit that has none of them set is below 0x80.
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (i < length) {
        // Sixteen ASCII units at a time: JSON text is mostly ASCII.
        while (i + 16 <= length) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i + 8));
            __m128i high = _mm_and_si128(_mm_or_si128(a, b), nonAscii);
            // The OR of both blocks is tested at once, and the mask has one bit per byte, so
            // 0xFFFF means all sixteen units are ASCII. The pack below needs that: it would clamp
            // larger units instead of encoding them.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
            o += 16;
            i += 16;
        }
        // Then one unit at a time until the next block may be ASCII again.
        std::size_t stop = std::min(length, i + 16);
        // A surrogate pair that starts on the last unit before `stop` leaves `i` one past it; it
        // is still at most `length`, because the pair's second half was checked against that.
        for (; i < stop; ++i) {
            char32_t c = chars[i];
            if (c < 0x80) {
                *o++ = static_cast<char>(c);
                continue;
            }
            if (c < 0x800) {
                *o++ = static_cast<char>(0xC0 | (c >> 6));
                *o++ = static_cast<char>(0x80 | (c & 0x3F));
                continue;
            }
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98
                // 80: four bytes for two units, within the three per unit the caller provides.
                c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
                ++i;
                *o++ = static_cast<char>(0xF0 | (c >> 18));
                *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (c & 0x3F));
                continue;
            }
            // Pairs were taken above, so a surrogate here stands alone. Without `lossy` the
            // conversion stops, with the bytes before it already in the buffer.
            if (c >= 0xD800 && c <= 0xDFFF) {
                if (!lossy)
                    return std::nullopt;
                c = 0xFFFD;
            }
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return static_cast<std::size_t>(o - out);
}

bool appendUtf16AsUtf8(const JSChar* chars, std::size_t length, std::string& out, bool lossy)
{
    std::size_t start = out.size();
    out.resize(start + 3 * length);
    auto written = utf16ToUtf8(chars, length, out.data() + start, lossy);
    // Cuts the worst-case size down to the bytes written; on failure that is none, which leaves
    // `out` with just the text it had before.
    out.resize(start + written.value_or(0));
    return written.has_value();
}

JSStr::JSStr(std::string_view utf8)
    : m_ref(createString(utf8))
{
}

JSStr::~JSStr()
{
    // Null once the string has been moved to another JSStr.
    if (m_ref)
        JSStringRelease(m_ref);
}

std::optional<std::string> toUtf8(JSStringRef string)
{
    std::string out;
    if (!convert(string, out, false))
        return std::nullopt;
    return out;
}

std::string toUtf8Lossy(JSStringRef string)
{
    std::string out;
    // The result can be ignored: with `lossy` set no unit makes the conversion fail.
    convert(string, out, true);
    return out;
}

bool isValidUtf8(std::string_view bytes, std::size_t* badOffset)
{
    // Validation is a full decode whose output is thrown away, so it costs a buffer of up to one
    // unit per byte.
    std::vector<JSChar> scratch;
    return utf8ToUtf16(bytes, scratch, badOffset);
}

JSValueRef makeString(JSContextRef ctx, std::string_view utf8)
{
    JSStr s(utf8);
    return JSValueMakeString(ctx, s);
}

std::string stringOf(JSContextRef ctx, JSValueRef value)
{
    JSValueRef exception = nullptr;
    JSStringRef s = JSValueToStringCopy(ctx, value, &exception);
    // The conversion runs script for objects, and a toString that throws leaves no string.
    if (!s)
        return "<unprintable value>";
    // The copy belongs to this function; adopting it gets it released on return.
    JSStr owned(s);
    return toUtf8Lossy(owned);
}

std::string describeException(JSContextRef ctx, JSValueRef exception)
{
    std::string text = stringOf(ctx, exception);
    if (JSValueIsObject(ctx, exception)) {
        JSObjectRef object = JSValueToObject(ctx, exception, nullptr);
        // A syntax error has no stack, only where the parser stopped.
        JSValueRef line = getProperty(ctx, object, "line");
        JSValueRef stackValue = getProperty(ctx, object, "stack");
        bool hasStack = stackValue && JSValueIsString(ctx, stackValue) && !stringOf(ctx, stackValue).empty();
        if (!hasStack && line && JSValueIsNumber(ctx, line)) {
            JSValueRef column = getProperty(ctx, object, "column");
            JSValueRef url = getProperty(ctx, object, "sourceURL");
            text += "\n    at " + (url && JSValueIsString(ctx, url) ? stringOf(ctx, url) : std::string("<script>")) + ":" +
                    stringOf(ctx, line) + (column && JSValueIsNumber(ctx, column) ? ":" + stringOf(ctx, column) : "");
            return text;
        }
        JSValueRef stack = stackValue;
        if (stack && JSValueIsString(ctx, stack)) {
            std::string trace = stringOf(ctx, stack);
            if (!trace.empty()) {
                text += "\n";
                // One indented frame per line.
                std::size_t start = 0;
                while (start < trace.size()) {
                    auto end = trace.find('\n', start);
                    // The last frame may have no newline. Ending it at the text's size also makes
                    // `start` pass the end below, where npos + 1 would wrap to 0 and loop forever.
                    if (end == std::string::npos)
                        end = trace.size();
                    text += "    at " + trace.substr(start, end - start);
                    if (end < trace.size())
                        text += "\n";
                    start = end + 1;
                }
            }
        }
    }
    return text;
}

JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, const char* name)
{
    JSStr key(name);
    return JSObjectGetProperty(ctx, object, key, nullptr);
}

void setProperty(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef value)
{
    JSStr key(name);
    JSObjectSetProperty(ctx, object, key, value, kJSPropertyAttributeNone, nullptr);
}

JSValueRef makeTypeError(JSContextRef ctx, const std::string& message)
{
    // On the stack, where the collector sees it, so the message survives the calls below.
    JSValueRef args[] = {makeString(ctx, message)};
    JSObjectRef error = JSObjectMakeError(ctx, 1, args, nullptr);
    // JSObjectMakeError builds an Error; make it a TypeError for the script's checks.
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    JSValueRef ctor = getProperty(ctx, global, "TypeError");
    if (ctor && JSValueIsObject(ctx, ctor)) {
        // The constructor is looked up in the script's global object on each call, so a script may
        // have replaced it; if it is missing or throws, the plain Error is the answer.
        JSValueRef made = JSObjectCallAsConstructor(ctx, JSValueToObject(ctx, ctor, nullptr), 1, args, nullptr);
        if (made)
            return made;
    }
    return error;
}

} // namespace scripthost
