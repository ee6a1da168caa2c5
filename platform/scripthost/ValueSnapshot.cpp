/*
 * Runs the snapshot script over a value and passes the tape it fills to the document maker. The
 * constructor evaluates the script to a factory, calls that with the tag numbers to get
 * m_makeVisit, and opens the visit that ordinary reads reuse. readIn() calls the visit's read
 * function, takes the arrays again if they were replaced, then decodes a refusal or builds the
 * document. The header array carries signals both ways: the script leaves counts and the replaced
 * flag there, and native code clears that flag or sets another to make the visit forget its keys.
 */
#include "ValueSnapshot.h"

#include <iterator>

#include "JSUtil.h"
#include "ValueLimits.h"

namespace scripthost {

namespace {

constexpr const char kSnapshotSource[] =
#include "ValueSnapshot.js.inc"
    ;

// Points straight into the typed array's storage, so the pointer holds only while the script keeps
// that array; T has to match its element type. Gives null when the property is not an object or
// not a typed array.
template<typename T>
T* bytesOf(JSContextRef ctx, JSObjectRef holder, const char* name)
{
    JSValueRef array = getProperty(ctx, holder, name);
    if (!array || !JSValueIsObject(ctx, array))
        return nullptr;
    return static_cast<T*>(JSObjectGetTypedArrayBytesPtr(ctx, JSValueToObject(ctx, array, nullptr), nullptr));
}

} // namespace

// An early return leaves m_makeVisit and m_visit.holder null, and read() then refuses with
// "unavailable" instead of calling into nothing.
ValueSnapshot::ValueSnapshot(JSContextRef ctx)
    : m_ctx(ctx), m_visit(ctx)
{
    JSStr source(kSnapshotSource);
    JSStr url("host-value-snapshot.js");
    JSValueRef factory = JSEvaluateScript(ctx, source, nullptr, url, 1, nullptr);
    if (!factory || !JSValueIsObject(ctx, factory))
        return;
    // Each name maps to its index in kSnapshotTags, so "cycle" is 0 and "text" is 4;
    // snapshotRefusal() turns the number back into a kind.
    JSObjectRef tags = JSObjectMake(ctx, nullptr, nullptr);
    for (std::size_t i = 0; i < std::size(kSnapshotTags); ++i)
        setProperty(ctx, tags, kSnapshotTags[i].name, JSValueMakeNumber(ctx, static_cast<double>(i)));
    JSValueRef args[] = {tags};
    JSValueRef maker = JSObjectCallAsFunction(ctx, JSValueToObject(ctx, factory, nullptr), nullptr, 1, args, nullptr);
    if (!maker || !JSValueIsObject(ctx, maker))
        return;
    m_makeVisit = JSValueToObject(ctx, maker, nullptr);
    // The collector does not see a reference held in a native member, so the function is protected
    // before open() runs more script.
    JSValueProtect(ctx, m_makeVisit);
    // Numbers are not cells: made once, they need no protecting.
    m_bounds[0] = JSValueMakeNumber(ctx, kMaxDepth);
    m_bounds[1] = JSValueMakeNumber(ctx, kMaxValues);
    m_bounds[2] = JSValueMakeNumber(ctx, static_cast<double>(kMaxJSONBytes));
    open(m_visit, nullptr);
}

// m_visit is destroyed after this body and unprotects its own holder, so the context has to
// outlive the whole snapshot.
ValueSnapshot::~ValueSnapshot()
{
    if (m_makeVisit)
        JSValueUnprotect(m_ctx, m_makeVisit);
}

ValueSnapshot::Visit::~Visit()
{
    if (holder)
        JSValueUnprotect(ctx, holder);
}

bool ValueSnapshot::open(Visit& visit, JSValueRef* exception)
{
    JSContextRef ctx = m_ctx;
    if (!m_makeVisit)
        return false;
    JSValueRef holder = JSObjectCallAsFunction(ctx, m_makeVisit, nullptr, 0, nullptr, exception);
    if (!holder || !JSValueIsObject(ctx, holder))
        return false;
    JSObjectRef object = JSValueToObject(ctx, holder, nullptr);
    JSValueRef read = getProperty(ctx, object, "read");
    visit.header = bytesOf<std::int32_t>(ctx, object, "header");
    if (!read || !JSValueIsObject(ctx, read) || !visit.header)
        return false;
    // Set only once `read` and `header` are known to be there: a non-null holder marks a usable
    // visit, and the destructor unprotects only what was protected here.
    visit.holder = object;
    JSValueProtect(ctx, visit.holder);
    visit.read = JSValueToObject(ctx, read, nullptr);
    takeArrays(visit);
    return true;
}

void ValueSnapshot::takeArrays(Visit& visit)
{
    visit.ops = bytesOf<const std::int32_t>(m_ctx, visit.holder, "ops");
    visit.vals = bytesOf<const double>(m_ctx, visit.holder, "vals");
    // Clears the script's "replaced" flag, so that the next replacement is noticed. The holder and
    // header must already be set.
    visit.header[2] = 0;
}

std::optional<host::JSONDocument> ValueSnapshot::read(JSValueRef value, Refusal& refusal)
{
    if (m_visiting == 0) {
        if (!m_visit.holder) {
            refusal = {RefusalKind::Unreadable, {}, "the value reader is unavailable"};
            return std::nullopt;
        }
        return readIn(m_visit, value, refusal);
    }
    // Inside another visit (a getter or toJSON called native code): that
    // one's tape and keys are half written, so this read takes a visit of
    // its own, made for it and let go after it.
    Visit nested(m_ctx);
    JSValueRef exception = nullptr;
    if (!open(nested, &exception)) {
        if (exception)
            refusal = {RefusalKind::Threw, {}, stringOf(m_ctx, exception)};
        else
            refusal = {RefusalKind::Unreadable, {}, "the value reader is unavailable"};
        return std::nullopt;
    }
    return readIn(nested, value, refusal);
}

std::optional<host::JSONDocument> ValueSnapshot::readIn(Visit& visit, JSValueRef value, Refusal& refusal)
{
    JSContextRef ctx = m_ctx;
    // One visit reads and bounds the value (every getter and toJSON runs
    // here, once) into the tape; the document is laid out from the tape.
    JSValueRef args[] = {value, m_bounds[0], m_bounds[1], m_bounds[2]};
    JSValueRef exception = nullptr;
    // Raised just around the call that can run the value's own code, so a read started from there
    // finds it above zero. A script exception comes back through `exception`, not by unwinding, so
    // the count is lowered after a throw too.
    ++m_visiting;
    JSValueRef joined = JSObjectCallAsFunction(ctx, visit.read, nullptr, std::size(args), args, &exception);
    --m_visiting;
    if (visit.header[2])
        takeArrays(visit); // also after a throw: the old arrays may be gone
    if (exception) {
        refusal = {RefusalKind::Threw, {}, stringOf(ctx, exception)};
        return std::nullopt;
    }
    // The result's type tells the outcome: a string is the joined text of a finished tape, an
    // array is a refusal, and anything else means the value has no JSON form.
    if (!joined || !JSValueIsString(ctx, joined)) {
        if (joined && JSValueIsArray(ctx, joined)) {
            refusal = refusalFrom(joined);
            return std::nullopt;
        }
        return host::JSONDocument();
    }
    // The tape only borrows: `chars` must live until make() returns, and no script may run in
    // between, since ops and vals point into the visit's arrays.
    JSStr chars(JSValueToStringCopy(ctx, joined, nullptr));
    ValueTape tape{visit.ops,
                   visit.vals,
                   static_cast<std::size_t>(visit.header[0]),
                   static_cast<std::size_t>(visit.header[1]),
                   JSStringGetCharactersPtr(chars),
                   JSStringGetLength(chars)};
    if (!visit.ops || !visit.vals) {
        // The script may have numbered keys on this tape that `documents` never saw, so it is told
        // to start its numbering again.
        visit.header[3] = 1;
        refusal = {RefusalKind::Unreadable, {}, "the value reader is unavailable"};
        return std::nullopt;
    }
    auto document = visit.documents.make(tape, kMaxJSONBytes, refusal);
    if (!document)
        visit.header[3] = 1; // the keys this tape brought are not all learnt: the visit starts again from none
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
    // Starts past the tag. [0, "hapticEvents", 0] gives Cycle with the path "hapticEvents", 0,
    // which reads as "cyclic value at .hapticEvents[0]".
    for (unsigned i = 1; i < count; ++i) {
        JSValueRef segment = JSObjectGetPropertyAtIndex(ctx, list, i, nullptr);
        if (JSValueIsNumber(ctx, segment)) {
            refusal.path.emplace_back(static_cast<std::size_t>(JSValueToNumber(ctx, segment, nullptr)));
        } else {
            JSStr key(JSValueToStringCopy(ctx, segment, nullptr));
            // Lossy, so that a key with a lone surrogate can still be named. pathText() clips
            // again without changing the result: 40 bytes plus the three-byte ellipsis are cut
            // back to the same 40 and marked again.
            refusal.path.emplace_back(clipKey(toUtf8Lossy(key)));
        }
    }
    return refusal;
}

} // namespace scripthost
