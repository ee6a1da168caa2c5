// The document native code lays out from the visit's tape is the engine's
// own JSON.parse(JSON.stringify(value)): written back as JSON text the way the
// engine writes it, it is the engine's text byte for byte in UTF-8, call
// after call (keys are remembered from one value to the next, and forgotten
// when a visit stops short).
#include <gtest/gtest.h>

#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <optional>
#include <string>

#include "JSUtil.h"
#include "ScriptJSONText.h"
#include "UnderThreadSanitizer.h"
#include "ValueLimits.h"
#include "ValueSnapshot.h"

using namespace scripthost;

namespace {

class Engine {
public:
    Engine() : m_ctx(JSGlobalContextCreate(nullptr)) { m_snapshot.emplace(m_ctx); }
    ~Engine()
    {
        m_snapshot.reset(); // before its context
        JSGlobalContextRelease(m_ctx);
    }

    JSValueRef eval(const std::string& source)
    {
        JSValueRef exception = nullptr;
        JSValueRef value = JSEvaluateScript(m_ctx, JSStr(source), nullptr, nullptr, 1, &exception);
        EXPECT_FALSE(exception) << source << ": " << stringOf(m_ctx, exception);
        return value;
    }
    // What the engine's JSON.stringify writes, in UTF-8, for what
    // JSON.parse makes of that text: an ordinary object lists index keys
    // first, as the value's copy in JSON does, whatever order a proxy gave.
    std::string stringify(JSValueRef value)
    {
        JSStringRef text = JSValueCreateJSONString(m_ctx, value, 0, nullptr);
        if (!text)
            return {};
        JSStr first(text);
        JSStr again(JSValueCreateJSONString(m_ctx, JSValueMakeFromJSONString(m_ctx, first), 0, nullptr));
        return toUtf8Lossy(again);
    }
    // The reader's document written as text, or the refusal's message.
    std::string render(JSValueRef value)
    {
        Refusal refusal{RefusalKind::Unreadable, {}, {}};
        auto document = m_snapshot->read(value, refusal);
        if (!document)
            return "refused: " + refusal.message();
        return testsupport::scriptJSONText(document->root());
    }
    // The refusal's message, or nothing.
    std::string refusal(JSValueRef value)
    {
        Refusal refusal{RefusalKind::Unreadable, {}, {}};
        return m_snapshot->read(value, refusal) ? std::string() : refusal.message();
    }
    // Both, for the value `source` makes.
    void expectSame(const std::string& source)
    {
        JSValueRef value = eval("(" + source + ")");
        std::string ours = render(value), engines = stringify(value);
        if (ours == engines)
            return;
        // Where they part, not the whole text.
        auto at = std::mismatch(ours.begin(), ours.end(), engines.begin(), engines.end()).first - ours.begin();
        auto from = at > 40 ? at - 40 : 0;
        ADD_FAILURE() << source.substr(0, 200) << "\nours:   ..." << ours.substr(from, 80)
                      << "\nengine: ..." << engines.substr(from, 80);
    }

private:
    JSGlobalContextRef m_ctx;
    std::optional<ValueSnapshot> m_snapshot;
};

} // namespace

TEST(ValueDocument, IsTheEnginesValue)
{
    Engine engine;
    const char* const values[] = {
        // Numbers in every form the script writes: plain, with a point, exponents both ways.
        "[0, -0, 1, -1, 0.1, 0.5, 0.05, 0.30000000000000004, 123.456, -7.25, 1e21, 1e20, 123456789012345680000,"
        " 2 ** 53, 2 ** 53 + 2, 2 ** 63, -(2 ** 63), 2 ** 64, 1e-6, 1e-7, 1.5e-7, 0.000001234, 5e-324,"
        " 1.7976931348623157e308, 2.2250738585072014e-308, 1 / 3, 2 / 3, 100 / 3, 1e15 + 0.5, 4.35, 0.1 * 3,"
        " NaN, Infinity, -Infinity]",
        // Strings: escapes, control characters, non-ASCII, pairs.
        "['', 'plain', 'quote\" back\\\\ slash/', '\\b\\f\\n\\r\\t\\u0000\\u001f\\u007f', 'caf\\u00e9 \\u20ac \\u{1F600}',"
        " 'x'.repeat(5000) + '\\u00e9' + 'y'.repeat(5000) + '\\u{1F600}']",
        // Keys: escaped, non-ASCII, index-like, repeated, __proto__, empty.
        "({'': 1, 'a\"b': 2, '\\u00e9': 3, '10': 4, '2': 5, k: {k: {k: 1}}, __proto__x: 1})",
        "JSON.parse('{\"__proto__\": {\"b\": 1}, \"z\": [true, false, null]}')",
        // What JSON leaves out, and what it turns to null.
        "({f() {}, u: undefined, s: Symbol('s'), kept: [undefined, () => 1, Symbol('t')], after: 1})",
        "({toJSON(key) { return {key, when: new Date(0)}; }})",
        "[new Number(1.5), new String('s'), new Boolean(true), Object.assign(new Uint8Array([1, 2]), {x: 3})]",
        // A proxy listing its keys out of order renders as the ordinary object the copy was.
        "new Proxy({}, {ownKeys: () => ['b', '1', 'a', '0'], get: (t, k) => k,"
        " getOwnPropertyDescriptor: () => ({value: 0, enumerable: true, configurable: true})})",
        "[[], {}, [[]], [{}], {a: []}, {a: {}}]",
        "'top-level text'", "12.5", "true", "null",
    };
    for (const char* v : values)
        engine.expectSame(v);
    // Again: the keys are now known, and written from what was kept.
    for (const char* v : values)
        engine.expectSame(v);
}

TEST(ValueDocument, NumbersAreTheScriptsDoubles)
{
    Engine engine;
    // Many doubles of every size and shape, some of few decimals (the quick route), most not.
    engine.expectSame("(() => { const out = []; let seed = 7; const next = () => (seed = (seed * 16807) % 2147483647);"
                      " for (let i = 0; i < 20000; i++) { const r = next() / 2147483647, e = next() % 40 - 20;"
                      " out.push(r * 10 ** e, -r, Math.round(r * 1e6) / 10 ** (next() % 9), (next() % 2000 - 1000) * 0.05,"
                      " r * 2 ** (next() % 2000 - 1000)); } return out; })()");
}

TEST(ValueDocument, KeysAreForgottenWhenAVisitStopsShort)
{
    Engine engine;
    struct Step {
        const char* value;
        const char* refused; // nothing: the same text as the engine's
    };
    const Step steps[] = {
        {"({a: 1, gone: undefined, b: 2})", nullptr},                 // a key left out is not learnt
        {"({gone: 1, a: 2})", nullptr},
        {"({fresh: 1, cyclic: (() => { const o = {}; o.o = o; return o; })()})", "cyclic value at .cyclic.o"},
        {"({fresh: 2, a: 3})", nullptr},
        {"({other: 1, get boom() { throw new Error('no'); }})", "reading the value threw Error: no"},
        {"({other: 2, boom: 3, fresh: 4})", nullptr},
        {"({other: 3, 'new\\ud800key': 1})", "a string with a lone surrogate cannot be passed to native code at .new\xef\xbf\xbdkey"},
        {"({other: 4, list: [0, 'lone \\udfff']})", "a string with a lone surrogate cannot be passed to native code at .list[1]"},
        {"({other: 5, list: 1, fresh: 6})", nullptr},
        // More keys than are kept: numbering starts again.
        {"Object.fromEntries(Array.from({length: 5000}, (_, i) => ['key' + i, i]))", nullptr},
        {"({key1: 1, a: 2, key4999: 3})", nullptr},
        {"({key4999: 1, late: 2})", nullptr},
    };
    for (const auto& step : steps) {
        JSValueRef value = engine.eval(std::string("(") + step.value + ")");
        if (step.refused)
            EXPECT_EQ(engine.render(value).rfind(std::string("refused: ") + step.refused, 0), 0u)
                << step.value << " gave " << engine.render(value);
        else
            EXPECT_EQ(engine.render(value), engine.stringify(value)) << step.value;
    }
}

TEST(ValueDocument, BigValuesAndTheirTapeGrowAndShrink)
{
#ifdef BRIVANA_UNDER_TSAN
    // One thread, nothing for ThreadSanitizer to see; there the engine's
    // collector stalls while this many objects are made (as in Conversion).
    GTEST_SKIP() << "not run under ThreadSanitizer";
#endif
    Engine engine;
    // Past the tape and buffer kept between values, then small again, then big again.
    const char* big = "Array.from({length: 300000}, (_, i) => ({i, s: 'e' + i, f: i / 7}))";
    engine.expectSame(big);
    engine.expectSame("({small: [1, 2, 3]})");
    engine.expectSame(big);
}

// The bound on a value's JSON text counts that text exactly: escapes and the
// script's digits included, without writing it.
TEST(ValueDocument, TheTextBoundCountsTheTextExactly)
{
#ifdef BRIVANA_UNDER_TSAN
    GTEST_SKIP() << "not run under ThreadSanitizer"; // strings of 64 MiB: see above
#endif
    Engine engine;
    const std::string bound = std::to_string(kMaxJSONBytes);
    engine.eval("var B = " + bound + ";");
    const std::string refused = "value holds more than " + bound + " bytes as JSON";
    // Each makes a value whose JSON text is B bytes, and more when `over`.
    const char* const values[] = {
        // ["xx…x",0.1234567890123456]
        "(over) => { const n = 0.1234567890123456; return ['x'.repeat(B - 5 - String(n).length + over), n]; }",
        // ["xx…x",-1234567,0,999999999999999]: whole numbers (-0 is written 0)
        "(over) => ['x'.repeat(B - 31 + over), -1234567, -0, 999999999999999]",
        // ["\n\n…"]: two bytes each
        "(over) => ['\\n'.repeat((B - 4) / 2), ...(over ? [[]] : [])]",
        // {"k":1e+21,...}: keys and their quotes
        "(over) => ({k: 1e21, ['y'.repeat(B - 16 + over)]: 0})",
    };
    for (const char* make : values) {
        for (int over : {0, 1}) {
            SCOPED_TRACE(std::string(make) + " over by " + std::to_string(over));
            JSValueRef value = engine.eval("(" + std::string(make) + ")(" + std::to_string(over) + ")");
            EXPECT_EQ(engine.refusal(value), over ? refused : "");
        }
    }
}
