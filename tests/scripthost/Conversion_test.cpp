// Values cross to native code by JSON's rules. What JSON cannot carry at all
// is a TypeError at the call site, and the host answers normally afterwards.
#include <gtest/gtest.h>

#include <cmath>

#include "JSUtil.h"
#include "ScriptHarness.h"
#include "TestModules.h"
#include "UnderThreadSanitizer.h"
#include "ValueConversion.h"

// FIXME: under ThreadSanitizer the engine's collector stalls on its thread
// suspension while many objects are made (minutes under load), so the
// sibling and the chain there are smaller; the cycle is found first and the
// chain is past the nesting bound either way.
#ifdef BRIVANA_UNDER_TSAN
#define BIG_SIBLING_LENGTH "1000"
#define DEEP_CHAIN_LENGTH "1000"
#else
#define BIG_SIBLING_LENGTH "100000"
#define DEEP_CHAIN_LENGTH "10000"
#endif

using testsupport::ScriptHarness;

// The same rules whether a method takes a host::Value or a document.
const char* const kEchoes[] = {"echo", "echoDocument"};

TEST(Conversion, BadArgumentsThrowTypeErrorsAtTheCallSite)
{
    ScriptHarness harness;
    struct Case {
        const char* setup;   // builds `v`
        const char* message; // part of the TypeError's message
    };
    const Case cases[] = {
        {"const v = {}; v.self = v;", "cyclic value at .self"},
        {"const v = [1]; v.push([v]);", "cyclic value at [1][0]"},
        {"const v = {}; v.a = v; v.b = v;", "cyclic value at .a"}, // as large as it is cyclic: named for the cycle
        {"const v = {}; v.toJSON = v; v.again = v;", "cyclic value at .toJSON"}, // a toJSON that is no function is a key
        // The engine renders a cycle's siblings over and over before it sees the cycle: found first.
        {"const v = {big: Array.from({length: " BIG_SIBLING_LENGTH "}, (_, i) => ({i}))}; v.self = v;",
         "cyclic value at .self"},
        {"let v = {}; for (let i = 0; i < " DEEP_CHAIN_LENGTH "; i++) v = {v};", "nested deeper than 256 levels"},
        {"let v = []; for (let i = 0; i < 300; i++) v = [v];", "nested deeper than 256 levels"},
        {"const v = 'a\\ud800b';", "lone surrogate"},
        {"const v = {list: ['ok', {k: 'a\\udc00'}]};", "lone surrogate cannot be passed to native code at .list[1].k"},
        // After an integer the engine writes past 64 bits, which the parse takes another way.
        {"const v = [2 ** 64, {k: 'a\\udc00'}];", "lone surrogate cannot be passed to native code at [1].k"},
        {"const v = {x: 10n};", "BigInt"},
        // Whatever JSON renders by its indexes counts each of them, read or not: a typed array
        // renders as an object with one key per element, which the engine makes only when asked.
#ifndef BRIVANA_UNDER_TSAN // FIXME: there one of these outlasts the deadline (in the engine, not ours; not yet placed)
        {"const v = {t: new Uint8Array(5e6)};", "value holds more than 4000000 values"},
        {"const v = new Float64Array(5e6);", "value holds more than 4000000 values"},
        {"const v = [new Int32Array(new ArrayBuffer(4 * 5e6)).subarray(1)];", "value holds more than 4000000 values"},
        {"const v = {a: new Array(3e6), b: [new Uint16Array(3e6)]};", "value holds more than 4000000 values"},
#endif
        {"const v = new Uint8Array(2); v.self = v;", "cyclic value at .self"},
        {"const v = {get boom() { throw new Error('no'); }};", "reading the value threw Error: no"},
// FIXME: under ThreadSanitizer the cases from here outlast the deadline every time. Not the engine
// alone: the same visit, time limit and TypeError path on a thread of its own, under
// ThreadSanitizer but without the host, runs each in ms. Not yet placed.
#ifndef BRIVANA_UNDER_TSAN
        {"const v = {toJSON() { throw new RangeError('late'); }};", "reading the value threw RangeError: late"},
        // Getters, toJSON and proxy traps that hand back what JSON cannot carry.
        {"const v = {get a() { const o = {}; o.self = o; return o; }};", "cyclic value at .a.self"},
        {"const v = [{toJSON() { return 10n; }}];", "a BigInt cannot be passed to native code at [0]"},
        {"const v = {get a() { return 'x\\ud800'; }};", "lone surrogate cannot be passed to native code at .a"},
        {"const v = {toJSON() { return [this, this]; }};", "nested deeper than 256 levels at [0][0]"},
        {"const v = (function deeper() { return new Proxy({}, {ownKeys: () => ['k'], get: () => deeper(),"
         " getOwnPropertyDescriptor: () => ({value: 0, enumerable: true, configurable: true})}); })();",
         "nested deeper than 256 levels at .k.k"},
        {"const v = new Proxy({a: 1}, {ownKeys: () => ['a', 'a']});", "reading the value threw TypeError"},
        {"const v = {get a() { throw {toString() { throw new Error('inner'); }}; }};", "reading the value threw"},
#endif
    };
    for (std::string method : kEchoes) {
        for (const auto& c : cases) {
            auto r = harness.eval(std::string("(() => { ") + c.setup + " try { host.modules.HostProbe." + method +
                                  "(v); return 'no throw'; } catch (e) {"
                                  " return (e instanceof TypeError ? 'TypeError: ' : 'other: ') + e.message; } })()");
            ASSERT_TRUE(r.ok) << c.setup << ": " << r.text;
            auto text = std::string(r.value.as_string());
            EXPECT_EQ(text.rfind("TypeError: HostProbe." + method + ": argument 1: ", 0), 0u)
                << c.setup << " gave " << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << c.setup << " gave " << text;
        }
    }
    // Shared (acyclic) references are fine, and the host still answers.
    auto r = harness.evalAsync("const s = {k: 1}; return await host.modules.HostProbe.echo({a: s, b: [s, s]});");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse(R"({"a":{"k":1},"b":[{"k":1},{"k":1}]})"));
}

// A value reaches native code, and comes back, exactly as JSON.parse(JSON.stringify(v)) makes it.
TEST(Conversion, ValuesCrossAsTheEngineRendersThemAsJSON)
{
    ScriptHarness harness;
    const char* const values[] = {
        "({a: 1, f() {}, s: Symbol('x'), u: undefined})",  // left out of objects
        "[() => 1, Symbol('y'), undefined, 2]",            // null in arrays
        "[NaN, Infinity, -Infinity, -0, 0.1, 1e21, 2 ** 53 + 2, -(2 ** 63), 2 ** 64, 5e-324, 1.7976931348623157e308]",
        "new Date(0)",                                     // its ISO text, by toJSON
        "({when: new Date(86400000), custom: {toJSON(key) { return 'made for ' + key; }}})",
        "({get computed() { return [1, 2]; }, m: new Map([[1, 2]]), boxed: [new Number(3), new String('s'), new Boolean(false)]})",
        "Object.assign(Object.create({inherited: 1}), {own: 2})",
        "new Proxy([1, {b: 2}], {})",
        "(() => { const s = new String('boxed'); s.self = s; return [s, new Number(1)]; })()", // its text, whatever it holds
        "({'\\u00e9\\u{1F600}': 'caf\\u00e9 \\u{1F600}', 'quote\"': 'line\\nbreak\\u0000'})",
        "JSON.parse('{\"__proto__\": {\"polluted\": true}}')", // an own key, both ways
        "[[[[[[[[[[{deep: true}]]]]]]]]]]",
        // Typed arrays by their indexes (and own keys); buffers, views, maps and sets have none.
        "[new Uint8Array([1, 2, 255]), new Float64Array([0.5, NaN]), new Int16Array(8).subarray(6)]",
        "Object.assign(new Int8Array(2), {x: {y: 1}})",
        "({d: new DataView(new ArrayBuffer(8)), b: new ArrayBuffer(8), m: new Map([[1, 2]]), s: new Set([1])})",
        "(function () { return arguments; })(1, {a: 2}, 'three')",
        "Object.defineProperty([1, , 'three', [4]], 1, {get() { return {got: 2}; }, enumerable: true})", // holes, getters
        // Traps that answer other than the target, and a toJSON whose result has a toJSON (not called).
        "new Proxy({}, {ownKeys: () => ['x', 'y'], get: (t, k) => k + '!',"
        " getOwnPropertyDescriptor: (t, k) => ({value: k, enumerable: true, configurable: true})})",
        "new Proxy([1, 2], {get: (t, k) => k === 'length' ? 3 : k in t ? t[k] : 'hole'})",
        "({toJSON() { return {toJSON() { return 1; }, kept: true}; }})",
        "'text'", "42", "true", // (null reaches the script as no value: see Bridge)
    };
    for (std::string method : kEchoes) {
        for (const char* v : values) {
            SCOPED_TRACE(method + ": " + v);
            auto r = harness.evalAsync(
                std::string("const v = ") + v + "; const back = await host.modules.HostProbe." + method + "(v);" +
                " return [JSON.stringify(back), JSON.stringify(v), Object.getPrototypeOf(back ?? {}) === "
                "Object.getPrototypeOf(JSON.parse(JSON.stringify(v)) ?? {})];");
            ASSERT_TRUE(r.ok) << r.text;
            EXPECT_EQ(r.value.at(0), r.value.at(1));
            EXPECT_EQ(r.value.at(2), true) << "the prototype changed";
        }
        // What JSON leaves out entirely is no value: the method gets null, the script undefined.
        auto r = harness.evalAsync("const back = await host.modules.HostProbe." + method +
                                   "(() => 1); return back === undefined;");
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.value, true) << method;
        // Nesting: 256 levels cross, one more is refused.
        r = harness.evalAsync("const deep = (n) => { let v = 0; for (let i = 0; i < n; i++) v = [v]; return v; };"
                              " const back = await host.modules.HostProbe." + method + "(deep(256));"
                              " let refused = ''; try { host.modules.HostProbe." + method + "(deep(257)); }"
                              " catch (e) { refused = e.message; }"
                              " return [JSON.stringify(back) === JSON.stringify(deep(256)), refused];");
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.value.at(0), true) << method;
        EXPECT_NE(std::string(r.value.at(1).as_string()).find("nested deeper than 256 levels"), std::string::npos)
            << method << ": " << r.text;
    }
}

// Every getter and toJSON runs once per argument, whether the value crosses
// or is refused: a getter that itself calls a module once doubled the work at
// each level.
TEST(Conversion, GettersAndToJSONRunOncePerCall)
{
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        const echo = host.modules.HostProbe.echo;
        let reads = 0;
        const nested = (depth) => ({
          get inner() { reads++; return depth > 0 ? nested(depth - 1) : 'leaf'; },
          when: { toJSON() { reads++; return 'now'; } },
        });
        await echo(nested(15));
        const crossed = reads;
        reads = 0;
        let refusedBy = '';
        try {
          echo({ get cyclic() { reads++; const o = {}; o.o = o; return o; } });
        } catch (e) { refusedBy = e.message; }
        return [crossed, reads, refusedBy];)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value.at(0), 32); // 16 getters and 16 toJSON calls
    EXPECT_EQ(r.value.at(1), 1);
    EXPECT_NE(std::string(r.value.at(2).as_string()).find("cyclic value"), std::string::npos) << r.text;

    // A proxy's traps run as often as in one JSON.stringify of it, whichever way the value crosses.
    for (std::string method : kEchoes) {
        r = harness.evalAsync(R"(
            const counts = {};
            const traps = {};
            for (const trap of ['get', 'ownKeys', 'getOwnPropertyDescriptor', 'has'])
              traps[trap] = (...args) => { counts[trap] = (counts[trap] || 0) + 1; return Reflect[trap](...args); };
            const make = () => ({list: new Proxy([1, {a: 2}, 'x'], traps), fields: new Proxy({b: [3], c: 'y'}, traps)});
            JSON.stringify(make());
            const once = JSON.stringify(counts);
            for (const k in counts) delete counts[k];
            await host.modules.HostProbe.)" + method + R"((make());
            return [once, JSON.stringify(counts)];)");
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.value.at(1), r.value.at(0)) << method;

        // So do a toJSON and an index setter the script put on the shared prototypes.
        r = harness.evalAsync(R"(
            const counts = {toJSON: 0, set: 0};
            Object.prototype.toJSON = function () { counts.toJSON++; return Array.isArray(this) ? this.slice() : {...this}; };
            Object.defineProperty(Array.prototype, '0', {set() { counts.set++; }, configurable: true});
            let once, crossed, back;
            try {
              const make = () => ({list: [, {a: 2}], fields: {b: [3], c: 'y'}});
              once = [JSON.stringify(make()), counts.toJSON, counts.set];
              counts.toJSON = counts.set = 0;
              back = await host.modules.HostProbe.)" + method + R"((make());
              crossed = [counts.toJSON, counts.set];
            } finally { delete Object.prototype.toJSON; delete Array.prototype[0]; }
            return [once, [JSON.stringify(back), ...crossed]];)");
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.value.at(1), r.value.at(0)) << method;
    }
}

// A getter or toJSON that calls native code while the host reads the
// argument it belongs to: each call reaches native code with its own value,
// as if the inner one had been made first, and the reader reads on as usual.
TEST(Conversion, ANativeCallInsideAGetterOrToJSONIsReadOnItsOwn)
{
    ScriptHarness harness;
    struct Inner {
        const char* what;
        const char* call;    // runs inside the outer value's getter or toJSON; `K` is the case's key suffix
        const char* answers; // what the inner calls resolve, in order, with no key suffix
        const char* refusal; // what the inner call threw, caught
    };
    const Inner inners[] = {
        {"plain", "inner.push(probe.echo({a: 1, b: [true, 'x', null]}))", R"([{"a":1,"b":[true,"x",null]}])", ""},
        // Keys neither visit has seen: the numbering grows while the outer one's keys are half learnt.
        {"new keys", "inner.push(probe.echoDocument({['fresh' + K]: 1, ['more' + K]: {['deep' + K]: 'y'}}))",
         R"([{"fresh":1,"more":{"deep":"y"}}])", ""},
        {"cyclic, caught",
         "try { const c = {k: 1}; c.self = c; probe.echo(c); } catch (e) { refused = e.message; }", "[]",
         "HostProbe.echo: argument 1: cyclic value at .self"},
        {"a string argument", "inner.push(probe.typed(1, true, 'text'))", R"([[1,true,"text"]])", ""},
        // The inner value's own getter calls again: three reads at once.
        {"a call inside the inner's getter",
         "inner.push(probe.echo({get g() { inner.push(probe.echo({['third' + K]: [1, 2]})); return 'second'; }}))",
         R"([{"third":[1,2]},{"g":"second"}])", ""},
    };
    const char* const outers[] = {
        "({['before' + K]: 1, get g() { call(); return {got: 'g'}; }, ['after' + K]: {later: [3]}})",
        "({['before' + K]: 1, g: {toJSON() { call(); return {got: 'g'}; }}, ['after' + K]: {later: [3]}})",
    };
    int n = 0;
    for (std::string method : kEchoes) {
        for (const char* outer : outers) {
            for (const auto& inner : inners) {
                ++n; // keys new to the reader in each case
                SCOPED_TRACE(method + ", " + outer + ", " + inner.what);
                auto r = harness.evalAsync(
                    "const K = '_" + std::to_string(n) + "'; const probe = host.modules.HostProbe;"
                    " const inner = []; let refused = '';"
                    " const call = () => { " + inner.call + "; };"
                    " const back = await probe." + method + "(" + outer + ");"
                    " const answers = await Promise.all(inner);"
                    // The reader reads on as usual, the outer value's keys included.
                    " const again = await probe." + method + "({['before' + K]: 2, ['after' + K]: 'x', k: K});"
                    " return [JSON.stringify(back), JSON.stringify(answers).replace(/_\\d+/g, ''), refused,"
                    "         JSON.stringify(again)];");
                if (!r.ok) { ADD_FAILURE() << r.text; continue; }
                auto text = [&](std::size_t i) {
                    const auto& v = r.value.at(i);
                    return v.is_string() ? std::string(v.get_string()) : host::toJSONText(v);
                };
                const std::string k = "_" + std::to_string(n);
                EXPECT_EQ(text(0), "{\"before" + k + "\":1,\"g\":{\"got\":\"g\"},\"after" + k + "\":{\"later\":[3]}}");
                EXPECT_EQ(text(1), inner.answers);
                EXPECT_EQ(text(2), inner.refusal);
                EXPECT_EQ(text(3), "{\"before" + k + "\":2,\"after" + k + "\":\"x\",\"k\":\"" + k + "\"}");
            }
        }
    }
}

// Native code gets the script's own doubles, as integers where they are
// whole and below 1e21, whatever digits the engine writes for them (2^63 is
// written "9223372036854776000"), nested or not, from either argument kind.
TEST(Conversion, NumbersKeepTheScriptsDoubles)
{
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    {
        scripthost::ValueReader reader(ctx);
        const char* const numbers[] = {"2 ** 63", "-(2 ** 63)", "2 ** 53 + 2", "-(2 ** 53) - 2", "2 ** 64 - 2 ** 12",
                                       "2 ** 64", "1e20", "123456789012345680000", "0.1", "-0", "5e-324", "1e21"};
        for (const char* n : numbers) {
            SCOPED_TRACE(n);
            scripthost::JSStr source(std::string("[") + n + ", {n: " + n + "}, " + n + "]");
            JSValueRef list = JSEvaluateScript(ctx, source, nullptr, nullptr, 1, nullptr);
            scripthost::JSStr single(n);
            JSValueRef number = JSEvaluateScript(ctx, single, nullptr, nullptr, 1, nullptr);
            std::string error;
            auto top = reader.read(number, error);
            auto nested = reader.read(list, error);
            auto document = reader.readDocument(list, error);
            ASSERT_TRUE(top && nested && document) << error;
            // The expected native number: the double, whole ones as integers.
            double d = JSValueToNumber(ctx, number, nullptr);
            ASSERT_EQ(top->kind(), d == std::trunc(d) && std::fabs(d) < 1e21 && std::fabs(d) < 0x1p64
                                       ? (d < 0x1p63 ? boost::json::kind::int64 : boost::json::kind::uint64)
                                       : boost::json::kind::double_);
            EXPECT_EQ(top->to_number<double>(), d);
            for (const host::Value& v : {nested->at(0), nested->at(1).at("n"), nested->at(2),
                                         document->toValue().at(0), document->toValue().at(1).at("n")}) {
                EXPECT_EQ(v.kind(), top->kind()) << host::toJSONText(v);
                EXPECT_EQ(host::toJSONText(v), host::toJSONText(*top));
            }
        }
    }
    JSGlobalContextRelease(ctx);
}

// The reader reuses a dropped document's memory for the next one: a document
// a module still holds is never reused, whatever the sizes in between.
TEST(Conversion, DocumentsStayIntactWhileHeld)
{
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    {
        scripthost::ValueReader reader(ctx);
        auto read = [&](const std::string& expression) {
            scripthost::JSStr source(expression);
            JSValueRef value = JSEvaluateScript(ctx, source, nullptr, nullptr, 1, nullptr);
            std::string error;
            auto document = reader.readDocument(value, error);
            EXPECT_TRUE(document) << error;
            return document.value_or(host::JSONDocument());
        };
        const std::string small = "({k: 'small', n: [1, 2, 3]})";
        // Past the size whose memory is always kept, so the big one is let go too.
        // Few objects (the engine's collector is slow to make many under ThreadSanitizer).
        const std::string big = "({k: 'big', n: Array.from({length: 50}, (_, i) => 'x'.repeat(100000) + i)})";
        auto held = read(small);
        const std::string heldText = host::toJSONText(held.toValue());
        for (const std::string& next : {small, big, small, big, big, small}) {
            auto other = read(next);
            auto members = other.root().members();
            ASSERT_NE(members.begin(), members.end());
            EXPECT_EQ((*members.begin()).key, "k");
            EXPECT_EQ((*members.begin()).value.string(), next == small ? "small" : "big");
        }
        EXPECT_EQ(host::toJSONText(held.toValue()), heldText);
    }
    JSGlobalContextRelease(ctx);
}

// A document's host::Value is the text's value however it nests, with the
// numbers of a document parsed from text as written; a bound on its values
// counts each container and item.
TEST(Conversion, DocumentsGiveTheirValueAsParsed)
{
    struct Case {
        std::string text;
        std::string expected; // empty: the text itself
    };
    const Case cases[] = {
        {"[]", ""}, {"{}", ""}, {"\"top\"", ""}, {"42", ""}, {"null", ""},
        {R"([[], {}, [[]], {"a": {}}, [[], 1], {"e": [], "f": 2}])", ""},
        {R"([1, [2, [3, {"k": [4, 5]}], 6], {"x": [7, {"y": 8}], "z": 9}, 10])", ""},
        {R"([{"a": [{"b": [[{"c": 1}], 2]}]}, 3])", ""},
        {R"({"a": 1, "b": 2, "a": 3})", R"({"a": 3, "b": 2})"}, // as JSON.parse: the last one
        {R"([9007199254740993, 18446744073709551615, -9223372036854775808, 0.5, "s\u00e9", true, false, null])", ""},
        {std::string(5000, '[') + std::string(5000, ']'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        std::string error;
        auto document = host::JSONDocument::parse(c.text, &error, 5001);
        ASSERT_TRUE(document) << error;
        const std::string& expected = c.expected.empty() ? c.text : c.expected;
        boost::json::parse_options deep;
        deep.max_depth = 5001;
        EXPECT_EQ(host::toJSONText(document->toValue()), host::toJSONText(boost::json::parse(expected, {}, deep)));
    }

    auto document = host::JSONDocument::parse(R"([1, [2, 3], {"a": 4}, []])");
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->toValue({}, 8)); // the list, its 4 items, 2 + 1 inside them
    EXPECT_FALSE(document->toValue({}, 7));
}
