#include <gtest/gtest.h>

#include "ScriptHarness.h"

using testsupport::ScriptHarness;

TEST(ScriptAPI, TimersAndMicrotasksRunOnTheScriptThreadInOrder)
{
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        const order = [];
        setTimeout(() => order.push('t30'), 30);
        setTimeout((a, b) => order.push('t0:' + a + b), 0, 'x', 'y');
        const cancelled = setTimeout(() => order.push('cancelled'), 5);
        clearTimeout(cancelled);
        queueMicrotask(() => order.push('micro'));
        let n = 0;
        await new Promise(resolve => {
            const id = setInterval(() => { if (++n === 3) { clearInterval(id); resolve(); } }, 5);
        });
        await new Promise(r => setTimeout(r, 60));
        order.push('n=' + n);
        return order;)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, host::Value::parse(R"(["micro","t0:xy","t30","n=3"])"));
}

TEST(ScriptAPI, ConsoleWritesEachLevelAndThrowingTimersAreReported)
{
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        const cyclic = {name: 'c'}; cyclic.self = cyclic;
        console.log('log', 1, {a: [1, 'x']}, cyclic);
        console.warn('careful');
        console.error('bad');
        setTimeout(() => { throw new TypeError('timer broke'); }, 0);
        queueMicrotask(() => { throw new Error('micro broke'); });
        await new Promise(r => setTimeout(r, 30));
        return 1;)");
    ASSERT_TRUE(r.ok) << r.text;
    ASSERT_TRUE(harness.waitForConsole("timer broke"));
    auto lines = harness.console();
    auto has = [&](const std::string& level, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return l.level == level && l.text.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("log", R"(log 1 {"a": [1, "x"]} {"name": "c", "self": [Circular]})"));
    EXPECT_TRUE(has("warn", "careful"));
    EXPECT_TRUE(has("error", "bad"));
    EXPECT_TRUE(has("error", "Uncaught TypeError: timer broke"));
    EXPECT_TRUE(has("error", "Uncaught Error: micro broke"));
}

TEST(ScriptAPI, AnUncaughtExceptionIsReportedWithItsStack)
{
    ScriptHarness harness;
    auto r = harness.eval("function inner() { throw new RangeError('deep'); }\nfunction outer() { inner(); }\nouter();");
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(harness.waitForConsole("Uncaught RangeError: deep"));
    auto lines = harness.console();
    auto it = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.text.find("RangeError: deep") != std::string::npos; });
    EXPECT_NE(it->text.find("at inner@test.js:1"), std::string::npos) << it->text;
    // The host goes on.
    EXPECT_TRUE(harness.eval("1 + 1").ok);
}

TEST(ScriptAPI, RootComponentReceivesItsProperties)
{
    ScriptHarness harness("host.registerComponent('root', props => console.log('props ' + JSON.stringify(props)));");
    harness.host().runApplication("root", {{"concurrentRoot", false}});
    harness.host().runApplication("missing", host::Value::object());
    EXPECT_TRUE(harness.waitForConsole(R"(props {"concurrentRoot":false})"));
    EXPECT_TRUE(harness.waitForConsole(R"(No root component is registered under "missing")"));
}
