// A candidate reading of script values, not the app's route: one visit
// writes a flat tape that native code reads in place, with no copy of the
// value and no JSON text. Slot i holds a kind and length in an Int32Array and
// a number in a parallel Float64Array (a number's value, a string's offset in
// the joined text, a container's end slot); every string, and each key the
// first time it is seen, is joined once into one string whose UTF-16 native
// reads where it lies; known keys are numbered. The tape's buffers are kept
// from one call to the next. Run beside BM_StringifyFloor
// (HapticPattern_bench.cpp) in the same binary:
//   BM_TapeVisit       the visit and its handover (the script's share)
//   BM_TapeToDocument  plus a native copy a module could hold (kept memory)
//   BM_TapeToPattern   plus a host::Value built from the tape and makePattern
// The visit keeps the reading rules of ValueSnapshot.js that cost time
// (toJSON, cycles, depth, value and text bounds) but not all of them (boxed
// primitives, typed arrays, prototypes the script changed); refusals only
// stop it.
#include <benchmark/benchmark.h>

#include <JavaScriptCore/JavaScript.h>

#include <boost/json/monotonic_resource.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "HapticPatternObject.h"
#include "JSUtil.h"
#include "SamplePatternScript.h"

namespace {

// ops[i] = kind | length << 3; in an object each value follows a key slot:
// -1 - length for a key first seen (its text is next in the joined string),
// else the key's number. header: [refusal, slots, first new key's number, grew].
constexpr const char kTapeSource[] = R"JS(
(function () {
  'use strict';
  var NUL = 0, FALSE = 1, TRUE = 2, NUM = 3, STR = 4, ARR = 5, OBJ = 6;
  var keys = Object.keys, isArray = Array.isArray, floor = Math.floor;
  var holder = { ops: new Int32Array(1 << 12), vals: new Float64Array(1 << 12), header: new Int32Array(4) };
  var ops = holder.ops, vals = holder.vals, header = holder.header, strs = [];
  var keyIds = new Map(), keyCount = 0;
  var o = 0, c = 0, s = 0, left = 0, text = 0, refused = 0, grew = 0;
  var stack = [], top = 0;
  function room(n) {
    if (o + n <= ops.length) return;
    var size = Math.max(ops.length * 2, o + n);
    var grownOps = new Int32Array(size), grownVals = new Float64Array(size);
    grownOps.set(ops.subarray(0, o)); grownVals.set(vals.subarray(0, o));
    holder.ops = ops = grownOps; holder.vals = vals = grownVals; grew = 1;
  }
  function put(v, key) {
    var t = typeof v;
    if (t === 'number') { vals[o] = v; ops[o++] = NUM; return true; }
    if ((t === 'object' && v !== null) || t === 'function' || t === 'bigint') {
      var toJSON = v.toJSON;
      if (typeof toJSON === 'function') { v = toJSON.call(v, typeof key === 'number' ? '' + key : key); t = typeof v; }
    }
    if (t === 'string') {
      var n = v.length;
      text -= n; if (text < 0) { refused = 5; return false; }
      strs[s++] = v; vals[o] = c; c += n; ops[o++] = STR | (n << 3); return true;
    }
    if (t === 'number') { vals[o] = v; ops[o++] = NUM; return true; }
    if (t === 'boolean') { ops[o++] = v ? TRUE : FALSE; return true; }
    if (v === null) { ops[o++] = NUL; return true; }
    if (t === 'bigint') { refused = 3; return false; }
    if (t !== 'object') return false; // dropped
    var depth = top;
    for (var a = 0; a < depth; a++) if (stack[a] === v) { refused = 1; return false; }
    if (depth >= 256) { refused = 2; return false; }
    stack[depth] = v; top = depth + 1;
    var ok = isArray(v) ? putList(v) : putFields(v);
    stack[depth] = null; top = depth;
    return ok;
  }
  function putList(v) {
    var n = +v.length; n = n > 0 ? floor(n) : 0;
    if (n > left) { refused = 4; return false; }
    left -= n;
    room(n + 1);
    var head = o++;
    ops[head] = ARR | (n << 3);
    for (var i = 0; i < n; i++) {
      var item = v[i];
      if (typeof item === 'number') { vals[o] = item; ops[o++] = NUM; continue; }
      if (!put(item, i)) { if (refused) return false; ops[o++] = NUL; }
      room(n - i);
    }
    vals[head] = o;
    return true;
  }
  function putFields(v) {
    var names = keys(v), n = names.length;
    if (n > left) { refused = 4; return false; }
    left -= n;
    room(2 * n + 1);
    var head = o++, kept = 0;
    for (var j = 0; j < n; j++) {
      var k = names[j];
      text -= k.length; if (text < 0) { refused = 5; return false; }
      var at = o, id = keyIds.get(k);
      if (id === undefined) { keyIds.set(k, keyCount++); strs[s++] = k; vals[o] = c; c += k.length; ops[o++] = -1 - k.length; }
      else ops[o++] = id;
      var field = v[k];
      if (typeof field === 'number') { vals[o] = field; ops[o++] = NUM; kept++; continue; }
      var ok = put(field, k);
      room(2 * (n - j));
      if (ok) { kept++; continue; }
      if (refused) return false;
      o = at;
      if (id === undefined) { keyIds.delete(k); keyCount--; s--; c -= k.length; }
    }
    ops[head] = OBJ | (kept << 3);
    vals[head] = o;
    return true;
  }
  function tape(value, maxValues, maxText) {
    if (keyCount > 4096) { keyIds.clear(); keyCount = 0; }
    var firstKey = keyCount;
    o = 0; c = 0; s = 0; left = maxValues; text = maxText; refused = 0; top = 0; grew = 0;
    room(1);
    var ok = put(value, '');
    var joined = '';
    if (ok) { strs.length = s; joined = strs.join(''); }
    else { keyIds.clear(); keyCount = 0; }
    strs.length = 0;
    header[0] = ok ? 0 : refused || 6; header[1] = o; header[2] = firstKey; header[3] = grew;
    return joined;
  }
  holder.tape = tape;
  return holder;
})()
)JS";

struct TapeScript {
    explicit TapeScript(int n)
    {
        context = JSGlobalContextCreate(nullptr);
        scripthost::JSStr tapeSource(kTapeSource);
        holder = JSValueToObject(context, JSEvaluateScript(context, tapeSource, nullptr, nullptr, 1, nullptr), nullptr);
        JSValueProtect(context, holder);
        tape = JSValueToObject(context, scripthost::getProperty(context, holder, "tape"), nullptr);
        header = static_cast<const std::int32_t*>(JSObjectGetTypedArrayBytesPtr(
            context, JSValueToObject(context, scripthost::getProperty(context, holder, "header"), nullptr), nullptr));
        refresh();
        scripthost::JSStr source(std::string(kSamplePatternFactory) + "(" + std::to_string(n) + ")");
        object = JSEvaluateScript(context, source, nullptr, nullptr, 1, nullptr);
        JSValueProtect(context, object);
    }
    ~TapeScript()
    {
        JSValueUnprotect(context, object);
        JSValueUnprotect(context, holder);
        JSGlobalContextRelease(context);
    }
    void refresh()
    {
        auto bytes = [&](const char* name) {
            return JSObjectGetTypedArrayBytesPtr(
                context, JSValueToObject(context, scripthost::getProperty(context, holder, name), nullptr), nullptr);
        };
        ops = static_cast<const std::int32_t*>(bytes("ops"));
        vals = static_cast<const double*>(bytes("vals"));
    }
    JSGlobalContextRef context;
    JSObjectRef holder, tape;
    JSValueRef object;
    const std::int32_t* header;
    const std::int32_t* ops;
    const double* vals;
};

// What the visit hands native code: read in place, until the next visit.
struct Tape {
    const std::int32_t* ops = nullptr;
    const double* vals = nullptr;
    std::size_t size = 0;
    std::size_t firstKey = 0;
    const JSChar* chars = nullptr;
    std::size_t charCount = 0;
    JSStringRef joined = nullptr;
    Tape() = default;
    Tape(const Tape&) = delete;
    ~Tape()
    {
        if (joined)
            JSStringRelease(joined);
    }
};

bool visit(TapeScript& script, Tape& out)
{
    JSContextRef ctx = script.context;
    JSValueRef args[] = {script.object, JSValueMakeNumber(ctx, 4e6), JSValueMakeNumber(ctx, 64 << 20)};
    JSValueRef joined = JSObjectCallAsFunction(ctx, script.tape, nullptr, 3, args, nullptr);
    if (!joined || script.header[0] != 0)
        return false;
    if (script.header[3])
        script.refresh();
    out.ops = script.ops;
    out.vals = script.vals;
    out.size = static_cast<std::size_t>(script.header[1]);
    out.firstKey = static_cast<std::size_t>(script.header[2]);
    out.joined = JSValueToStringCopy(ctx, joined, nullptr);
    out.chars = JSStringGetCharactersPtr(out.joined);
    out.charCount = JSStringGetLength(out.joined);
    return true;
}

// A document of its own: the tape copied and its strings in UTF-8 (ASCII
// here, so offsets stay; a real one would map them).
struct TapeDocument {
    std::vector<std::int32_t> ops;
    std::vector<double> vals;
    std::string chars;
};

bool copyTape(const Tape& tape, TapeDocument& doc)
{
    doc.ops.assign(tape.ops, tape.ops + tape.size);
    doc.vals.assign(tape.vals, tape.vals + tape.size);
    doc.chars.resize(3 * tape.charCount + 1);
    auto size = scripthost::utf16ToUtf8(tape.chars, tape.charCount, doc.chars.data());
    if (!size || *size != tape.charCount)
        return false;
    doc.chars.resize(*size);
    return true;
}

// host::Value from the tape, without recursion: each container sized once.
class TapeBuilder {
public:
    TapeBuilder(const Tape& tape, std::vector<std::string>& keys) : m_tape(tape), m_keys(keys) { keys.resize(tape.firstKey); }

    bool build(host::Value& out)
    {
        place(out);
        while (!m_frames.empty()) {
            Frame& f = m_frames.back();
            if (f.left == 0) {
                m_frames.pop_back();
                continue;
            }
            --f.left;
            host::Value* slot;
            if (f.container->is_array()) {
                slot = &f.container->get_array()[f.index++];
            } else {
                std::size_t at = m_op++;
                std::int32_t id = m_tape.ops[at];
                if (id < 0) {
                    m_keys.emplace_back(utf8(static_cast<std::size_t>(m_tape.vals[at]), static_cast<std::size_t>(-1 - id)));
                    id = static_cast<std::int32_t>(m_keys.size() - 1);
                }
                std::string_view key = m_keys[static_cast<std::size_t>(id)];
                slot = &f.container->get_object().insert_or_assign(key, nullptr).first->value();
            }
            if (!place(*slot))
                return false;
        }
        return true;
    }

private:
    struct Frame {
        host::Value* container;
        std::size_t index;
        std::size_t left;
    };

    std::string_view utf8(std::size_t offset, std::size_t n)
    {
        m_buffer.resize(3 * n);
        auto size = scripthost::utf16ToUtf8(m_tape.chars + offset, n, m_buffer.data());
        return std::string_view(m_buffer.data(), size ? *size : 0);
    }

    bool place(host::Value& slot)
    {
        std::size_t at = m_op++;
        std::uint32_t op = static_cast<std::uint32_t>(m_tape.ops[at]);
        std::size_t n = op >> 3;
        switch (op & 7) {
        case 0: slot.emplace_null(); return true;
        case 1: slot.emplace_bool() = false; return true;
        case 2: slot.emplace_bool() = true; return true;
        case 3: slot = host::scriptNumber(m_tape.vals[at]); return true;
        case 4: slot.emplace_string() = utf8(static_cast<std::size_t>(m_tape.vals[at]), n); return true;
        case 5:
            slot.emplace_array().resize(n);
            if (n)
                m_frames.push_back({&slot, 0, n});
            return true;
        case 6:
            slot.emplace_object().reserve(n);
            if (n)
                m_frames.push_back({&slot, 0, n});
            return true;
        }
        return false;
    }

    const Tape& m_tape;
    std::vector<std::string>& m_keys;
    std::size_t m_op = 0;
    std::vector<Frame> m_frames;
    std::string m_buffer;
};

void BM_TapeVisit(benchmark::State& state)
{
    TapeScript script(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Tape tape;
        if (!visit(script, tape)) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(tape.chars);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The visit plus a document of its own (what a module could hold on any
// queue), its memory kept from one value to the next as a spare would be.
void BM_TapeToDocument(benchmark::State& state)
{
    TapeScript script(static_cast<int>(state.range(0)));
    TapeDocument doc;
    for (auto _ : state) {
        Tape tape;
        if (!visit(script, tape) || !copyTape(tape, doc)) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(doc.ops.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The tape's value, as the reference reads it: JSON.parse(JSON.stringify(x)).
bool sameAsStringify(TapeScript& script, const host::Value& value)
{
    JSContextRef ctx = script.context;
    JSObjectRef json = JSValueToObject(ctx, scripthost::getProperty(ctx, JSContextGetGlobalObject(ctx), "JSON"), nullptr);
    JSObjectRef stringify = JSValueToObject(ctx, scripthost::getProperty(ctx, json, "stringify"), nullptr);
    JSValueRef text = JSObjectCallAsFunction(ctx, stringify, json, 1, &script.object, nullptr);
    // Read by the exact parser: the reference's doubles must be the script's.
    auto parsed = host::JSONDocument::parse(scripthost::stringOf(ctx, text));
    return parsed && parsed->toValue() == value;
}

void BM_TapeToPattern(benchmark::State& state)
{
    TapeScript script(static_cast<int>(state.range(0)));
    std::vector<std::string> keys;
    {
        Tape tape;
        host::Value value;
        if (!visit(script, tape) || !TapeBuilder(tape, keys).build(value) || !sameAsStringify(script, value)) {
            state.SkipWithError("the tape reads another value");
            return;
        }
    }
    for (auto _ : state) {
        Tape tape;
        if (!visit(script, tape)) {
            state.SkipWithError("refused");
            break;
        }
        auto arena = boost::json::make_shared_resource<boost::json::monotonic_resource>(tape.size * 24);
        host::Value value(arena);
        TapeBuilder builder(tape, keys);
        if (!builder.build(value)) {
            state.SkipWithError("bad tape");
            break;
        }
        auto pattern = HapticPatternObject(std::move(value)).makePattern();
        if (!pattern) {
            state.SkipWithError("no pattern");
            break;
        }
        benchmark::DoNotOptimize(pattern);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_TapeVisit)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TapeToDocument)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TapeToPattern)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
