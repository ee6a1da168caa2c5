// What a script may pass that cannot cross to native code: each is a
// TypeError at the call site, and the host answers normally afterwards.
#include <gtest/gtest.h>

#include "ScriptHarness.h"
#include "TestModules.h"

using testsupport::ScriptHarness;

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
        {"let v = {}; for (let i = 0; i < 10000; i++) v = {v};", "nested deeper than 256 levels"},
        {"let v = []; for (let i = 0; i < 300; i++) v = [v];", "nested deeper than 256 levels"},
        {"const v = {f() {}};", "a function cannot be passed to native code here at .f"},
        {"const v = {s: Symbol('x')};", "a symbol cannot be passed"},
        {"const v = [NaN];", "NaN cannot be passed to native code at [0]"},
        {"const v = {t: -Infinity};", "Infinity cannot be passed"},
        {"const v = 'a\\ud800b';", "lone surrogate"},
        {"const v = {x: 10n};", "BigInt"},
        {"const v = {get boom() { throw new Error('no'); }};", "reading the property threw at .boom"},
    };
    for (const auto& c : cases) {
        auto r = harness.eval(std::string("(() => { ") + c.setup +
                              " try { host.modules.HostProbe.echo(v); return 'no throw'; } catch (e) {"
                              " return (e instanceof TypeError ? 'TypeError: ' : 'other: ') + e.message; } })()");
        ASSERT_TRUE(r.ok) << c.setup << ": " << r.text;
        auto text = r.value.get<std::string>();
        EXPECT_EQ(text.rfind("TypeError: HostProbe.echo: argument 1: ", 0), 0u) << c.setup << " gave " << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.setup << " gave " << text;
    }
    // Shared (acyclic) references are fine, and the host still answers.
    auto r = harness.evalAsync("const s = {k: 1}; return await host.modules.HostProbe.echo({a: s, b: [s, s]});");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, host::Value::parse(R"({"a":{"k":1},"b":[{"k":1},{"k":1}]})"));
}
