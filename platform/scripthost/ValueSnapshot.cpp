#include "ValueSnapshot.h"

#include <simdjson.h>

#include <algorithm>
#include <iterator>

#include "JSUtil.h"
#include "ValueLimits.h"

namespace scripthost {

namespace {

constexpr const char kSnapshotSource[] =
#include "ValueSnapshot.js.inc"
    ;

static_assert(ValueSnapshot::kTextPadding >= simdjson::SIMDJSON_PADDING);

// Text up to this size keeps its buffer from one value to the next (see keepFor).
constexpr std::size_t kKeptText = std::size_t{4} << 20;

} // namespace

ValueSnapshot::ValueSnapshot(JSContextRef ctx)
    : m_ctx(ctx)
{
    JSStr source(kSnapshotSource);
    JSStr url("host-value-snapshot.js");
    JSValueRef factory = JSEvaluateScript(ctx, source, nullptr, url, 1, nullptr);
    if (!factory || !JSValueIsObject(ctx, factory))
        return;
    JSObjectRef tags = JSObjectMake(ctx, nullptr, nullptr);
    for (std::size_t i = 0; i < std::size(kSnapshotTags); ++i)
        setProperty(ctx, tags, kSnapshotTags[i].name, JSValueMakeNumber(ctx, static_cast<double>(i)));
    JSValueRef args[] = {tags};
    JSValueRef render = JSObjectCallAsFunction(ctx, JSValueToObject(ctx, factory, nullptr), nullptr, 1, args, nullptr);
    if (render && JSValueIsObject(ctx, render)) {
        m_render = JSValueToObject(ctx, render, nullptr);
        JSValueProtect(ctx, m_render);
    }
}

ValueSnapshot::~ValueSnapshot()
{
    if (m_render)
        JSValueUnprotect(m_ctx, m_render);
}

std::optional<std::string_view> ValueSnapshot::render(JSValueRef value, Refusal& refusal)
{
    JSContextRef ctx = m_ctx;
    if (!m_render) {
        refusal = {RefusalKind::Unreadable, {}, "the engine's JSON is unavailable"};
        return std::nullopt;
    }
    // One visit copies and bounds the value (every getter and toJSON runs
    // here, once), then the engine renders the copy.
    JSValueRef args[] = {value, JSValueMakeNumber(ctx, kMaxDepth), JSValueMakeNumber(ctx, kMaxValues),
                         JSValueMakeNumber(ctx, kMaxJSONBytes)};
    JSValueRef exception = nullptr;
    JSValueRef rendered = JSObjectCallAsFunction(ctx, m_render, nullptr, std::size(args), args, &exception);
    if (exception) {
        refusal = {RefusalKind::Threw, {}, stringOf(ctx, exception)};
        return std::nullopt;
    }
    if (rendered && JSValueIsArray(ctx, rendered)) {
        refusal = refusalFrom(rendered);
        return std::nullopt;
    }
    if (!rendered || !JSValueIsString(ctx, rendered))
        return std::string_view();
    JSStr text(JSValueToStringCopy(ctx, rendered, nullptr));
    std::size_t length = JSStringGetLength(text);
    // A UTF-16 unit is at least one byte of UTF-8: refused before it is converted.
    if (length > kMaxJSONBytes) {
        refusal = {RefusalKind::Text, {}, {}};
        return std::nullopt;
    }

    // As UTF-8. The engine escapes lone surrogates, so this never fails. Up
    // to kKeptText through the engine's UTF-16, sixteen units at a time; past
    // it the engine's own conversion is faster than having it widen the text
    // into as many fresh pages again.
    std::size_t room = 3 * length + kTextPadding;
    if (room > m_capacity) {
        m_utf8.reset(new char[room]); // not zeroed: only what is written is read
        m_capacity = room;
    }
    char* utf8 = m_utf8.get();
    std::optional<std::size_t> size;
    if (length <= kKeptText) {
        size = utf16ToUtf8(JSStringGetCharactersPtr(text), length, utf8);
    } else {
        std::size_t written = JSStringGetUTF8CString(text, utf8, 3 * length + 1);
        size = written > 0 ? written - 1 : 0;
    }
    if (!size || *size > kMaxJSONBytes) {
        refusal = {size ? RefusalKind::Text : RefusalKind::LoneSurrogate, {}, {}};
        keepFor(length);
        return std::nullopt;
    }
    return std::string_view(utf8, *size);
}

void ValueSnapshot::keepFor(std::size_t text)
{
    // A run of huge values reuses its pages (fresh pages cost more than the
    // parse); a single one does not stay resident.
    std::size_t keep = std::max(kKeptText, text);
    if (m_capacity > 3 * keep + kTextPadding) {
        m_utf8.reset();
        m_capacity = 0;
    }
}

// [tag, key or index, ...], as the visit refuses.
Refusal ValueSnapshot::refusalFrom(JSValueRef refused)
{
    JSContextRef ctx = m_ctx;
    JSObjectRef list = JSValueToObject(ctx, refused, nullptr);
    auto count = static_cast<unsigned>(JSValueToNumber(ctx, getProperty(ctx, list, "length"), nullptr));
    auto kind = snapshotRefusal(JSValueToNumber(ctx, JSObjectGetPropertyAtIndex(ctx, list, 0, nullptr), nullptr));
    if (!kind)
        return {RefusalKind::Unreadable, {}, "no such refusal"};
    Refusal refusal{*kind, {}, {}};
    for (unsigned i = 1; i < count; ++i) {
        JSValueRef segment = JSObjectGetPropertyAtIndex(ctx, list, i, nullptr);
        if (JSValueIsNumber(ctx, segment)) {
            refusal.path.emplace_back(static_cast<std::size_t>(JSValueToNumber(ctx, segment, nullptr)));
        } else {
            JSStr key(JSValueToStringCopy(ctx, segment, nullptr));
            refusal.path.emplace_back(clipKey(toUtf8Lossy(key)));
        }
    }
    return refusal;
}

} // namespace scripthost
