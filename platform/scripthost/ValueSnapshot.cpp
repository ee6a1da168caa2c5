#include "ValueSnapshot.h"

#include <iterator>

#include "JSUtil.h"
#include "ValueLimits.h"

namespace scripthost {

namespace {

constexpr const char kSnapshotSource[] =
#include "ValueSnapshot.js.inc"
    ;

template<typename T>
T* bytesOf(JSContextRef ctx, JSObjectRef holder, const char* name)
{
    JSValueRef array = getProperty(ctx, holder, name);
    if (!array || !JSValueIsObject(ctx, array))
        return nullptr;
    return static_cast<T*>(JSObjectGetTypedArrayBytesPtr(ctx, JSValueToObject(ctx, array, nullptr), nullptr));
}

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
    JSValueRef holder = JSObjectCallAsFunction(ctx, JSValueToObject(ctx, factory, nullptr), nullptr, 1, args, nullptr);
    if (!holder || !JSValueIsObject(ctx, holder))
        return;
    JSObjectRef object = JSValueToObject(ctx, holder, nullptr);
    JSValueRef read = getProperty(ctx, object, "read");
    m_header = bytesOf<std::int32_t>(ctx, object, "header");
    if (!read || !JSValueIsObject(ctx, read) || !m_header)
        return;
    m_holder = object;
    JSValueProtect(ctx, m_holder);
    m_read = JSValueToObject(ctx, read, nullptr);
    // Numbers are not cells: made once, they need no protecting.
    m_bounds[0] = JSValueMakeNumber(ctx, kMaxDepth);
    m_bounds[1] = JSValueMakeNumber(ctx, kMaxValues);
    m_bounds[2] = JSValueMakeNumber(ctx, static_cast<double>(kMaxJSONBytes));
    takeArrays();
}

ValueSnapshot::~ValueSnapshot()
{
    if (m_holder)
        JSValueUnprotect(m_ctx, m_holder);
}

void ValueSnapshot::takeArrays()
{
    m_ops = bytesOf<const std::int32_t>(m_ctx, m_holder, "ops");
    m_vals = bytesOf<const double>(m_ctx, m_holder, "vals");
    m_header[2] = 0;
}

std::optional<host::JSONDocument> ValueSnapshot::read(JSValueRef value, Refusal& refusal)
{
    JSContextRef ctx = m_ctx;
    if (!m_holder) {
        refusal = {RefusalKind::Unreadable, {}, "the value reader is unavailable"};
        return std::nullopt;
    }
    // One visit reads and bounds the value (every getter and toJSON runs
    // here, once) into the tape; the document is laid out from the tape.
    JSValueRef args[] = {value, m_bounds[0], m_bounds[1], m_bounds[2]};
    JSValueRef exception = nullptr;
    JSValueRef joined = JSObjectCallAsFunction(ctx, m_read, nullptr, std::size(args), args, &exception);
    if (m_header[2])
        takeArrays(); // also after a throw: the old arrays may be gone
    if (exception) {
        refusal = {RefusalKind::Threw, {}, stringOf(ctx, exception)};
        return std::nullopt;
    }
    if (!joined || !JSValueIsString(ctx, joined)) {
        if (joined && JSValueIsArray(ctx, joined)) {
            refusal = refusalFrom(joined);
            return std::nullopt;
        }
        return host::JSONDocument();
    }
    JSStr chars(JSValueToStringCopy(ctx, joined, nullptr));
    ValueTape tape{m_ops,
                   m_vals,
                   static_cast<std::size_t>(m_header[0]),
                   static_cast<std::size_t>(m_header[1]),
                   JSStringGetCharactersPtr(chars),
                   JSStringGetLength(chars)};
    if (!m_ops || !m_vals) {
        m_header[3] = 1;
        refusal = {RefusalKind::Unreadable, {}, "the value reader is unavailable"};
        return std::nullopt;
    }
    auto document = m_documents.make(tape, kMaxJSONBytes, refusal);
    if (!document)
        m_header[3] = 1; // the keys this tape brought are not all learnt: the visit starts again from none
    return document;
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
