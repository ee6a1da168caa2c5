/*
 * Runs script snippets in a real host and checks what comes back. Each test builds a ScriptHarness
 * of its own, hands it text through eval or evalAsync, then compares the returned value and the
 * console lines the harness captured. Errors thrown from timers, microtasks or unhandled promises
 * do not fail the evaluation that started them, so those tests wait for the console text before
 * they look at the lines. One test also installs process-wide run hooks, which have to outlast its
 * harness and be cleared afterwards.
 */
#include "UnderThreadSanitizer.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "RunHooks.h"
#include "ScriptHarness.h"

using testsupport::ScriptHarness;

TEST(ScriptAPI, TimersAndMicrotasksRunOnTheScriptThreadInOrder)
{
    ScriptHarness harness;
    // The microtask runs before any timer, then the 0 ms timer with its two extra arguments. The
    // interval reaches 3 after about 15 ms, and the 60 ms wait lets the 30 ms timer fire before n
    // is pushed, which is why t30 comes ahead of n=3. A failed clearTimeout would add 'cancelled'
    // between t0 and t30.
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
    EXPECT_EQ(r.value, boost::json::parse(R"(["micro","t0:xy","t30","n=3"])"));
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
    // The two throws happen in callbacks of their own, so the awaited snippet still has to finish
    // normally.
    ASSERT_TRUE(r.ok) << r.text;
    // The timer's throw comes after the microtask's, so once its line has arrived the earlier
    // reports are expected in the lines taken next.
    ASSERT_TRUE(harness.waitForConsole("timer broke"));
    auto lines = harness.console();
    auto has = [&](const std::string& level, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return l.level == level && l.text.find(text) != std::string::npos; });
    };
    // A string passed directly prints bare, while one inside an array or object is quoted. The
    // reference back to the object prints as [Circular] instead of recursing without end.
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
    // The wait above has already found this text, so the search cannot end at lines.end() and the
    // result may be dereferenced.
    auto it = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.text.find("RangeError: deep") != std::string::npos; });
    EXPECT_NE(it->text.find("at inner@test.js:1"), std::string::npos) << it->text;
    // The host goes on.
    EXPECT_TRUE(harness.eval("1 + 1").ok);
}

TEST(ScriptAPI, RootComponentReceivesItsProperties)
{
    ScriptHarness harness("host.registerComponent('root', props => console.log('props ' + JSON.stringify(props)));");
    harness.host().runApplication("root", {{"concurrentRoot", false}});
    // Nothing registers this name. The host is expected to say so on the console, and the failed
    // start must not disturb the application started just before.
    harness.host().runApplication("missing", host::Object());
    EXPECT_TRUE(harness.waitForConsole(R"(props {"concurrentRoot":false})"));
    EXPECT_TRUE(harness.waitForConsole(R"(No root component is registered under "missing")"));
}

// In nanoseconds 9.23e12 ms is 9.23e18, just over the 9.22e18 that a signed 64-bit count can hold.
// Were such a delay to wrap round to a negative one, the timer would be due at once and show up
// within the 50 ms wait.
TEST(ScriptAPI, TimerDelaysTooLargeForTheClockNeverFire)
{
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        let fired = 0;
        const ids = [setTimeout(() => ++fired, 9.23e12), setInterval(() => ++fired, 1e13),
                     setTimeout(() => ++fired, Number.MAX_VALUE), setInterval(() => ++fired, 2 ** 63)];
        await new Promise(r => setTimeout(r, 50));
        ids.forEach(clearTimeout);
        return fired;)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, 0);
}

TEST(ScriptAPI, ConsolePrintsValuesThatCannotBeReadWithoutThrowing)
{
#ifdef BRIVANA_UNDER_TSAN
    // FIXME: under ThreadSanitizer on a loaded machine, building and printing the
    // 100,000-deep array outlasted the evaluation's deadline (and crashed once);
    // not a concurrency case, so it runs in the plain and ASan builds only.
    GTEST_SKIP() << "not run under ThreadSanitizer";
#endif
    ScriptHarness harness;
    // Each case breaks a different step of printing: a getter that throws, a proxy that refuses
    // every operation, nesting deep enough to exhaust the stack of a naive recursive printer, an
    // object without inherited methods such as toString, and an error whose message cannot be
    // read. What console.log throws is collected by name, so an empty array means that every case
    // was printed.
    auto r = harness.evalAsync(R"(
        const { proxy, revoke } = Proxy.revocable({}, {}); revoke();
        let deep = []; for (let i = 0; i < 100000; ++i) deep = [deep];
        const cases = {
            getter: { ok: 1, get bad() { throw new Error('no'); } },
            revoked: proxy,
            deep,
            nullProto: Object.create(null),
            badError: Object.defineProperty(Object.create(Error.prototype), 'message', { get() { throw 1; } }),
        };
        const threw = [];
        for (const [name, value] of Object.entries(cases)) {
            try { console.log(name, value); } catch (e) { threw.push(name + ': ' + e); }
        }
        return threw;)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, host::Value(host::Array())) << r.text;
    auto lines = harness.console();
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. It
    // lets the revoked and badError checks leave the rest of the text open.
    auto printed = [&](const std::string& start) {
        return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return l.level == "log" && l.text.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(printed(R"(getter {"ok": 1, "bad": [getter threw Error]})"));
    EXPECT_TRUE(printed("revoked ["));
    // Printing stops at a fixed depth and puts [Array] in place of the levels below, so the output
    // stays short however deep the value is.
    EXPECT_TRUE(printed("deep [[[[[[[[[[[[[[[[[Array]]]]]]]]]]]]]]]]"));
    EXPECT_TRUE(printed("nullProto {}"));
    EXPECT_TRUE(printed("badError ["));
}

// Each unhandled rejection is reported once, as an uncaught exception is,
// and through the same hook; one handled before its turn ends is not. The
// console hook (the live panel's) sees each report as printed.
TEST(ScriptAPI, UnhandledRejectionsAreReportedOnceWithTheirStack)
{
    // The hooks write to the vectors while the script runs and the test reads them on its own
    // thread, so both sides take this lock.
    std::mutex mutex;
    std::vector<std::string> hooked, consoled;
    scripthost::setRunHooks({.exit = nullptr,
                             .uncaughtError =
                                 [&](const std::string& text) {
                                     std::lock_guard lock(mutex);
                                     hooked.push_back(text);
                                 },
                             .console =
                                 [&](const std::string& level, const std::string& text) {
                                     std::lock_guard lock(mutex);
                                     if (level == "error")
                                         consoled.push_back(text);
                                 }});
    {
        // The block ends the harness before the hooks are cleared and the vectors compared.
        ScriptHarness harness;
        // Four promises reject and three count. The one from thrower carries a stack; the plain
        // string has none. The await null gives up only one microtask step, so the first catch is
        // attached within the same turn and nothing is reported. The last promise gets its catch
        // 20 ms later, when its report is already out, and the second wait leaves time for a wrong
        // repeat to appear.
        auto r = harness.evalAsync(R"(
            function thrower() { throw new RangeError('nobody listened'); }
            new Promise(() => thrower());
            Promise.reject('a plain reason');
            const handled = Promise.reject(new Error('handled in the turn'));
            await null;
            handled.catch(() => {});
            const late = Promise.reject(new Error('handled a turn late'));
            await new Promise(r => setTimeout(r, 20));
            late.catch(() => {});
            await new Promise(r => setTimeout(r, 20));
            return true;)");
        ASSERT_TRUE(r.ok) << r.text;
        ASSERT_TRUE(harness.waitForConsole("handled a turn late"));
        auto lines = harness.console();
        auto count = [&](const std::string& text) {
            return std::count_if(lines.begin(), lines.end(), [&](auto& l) { return l.level == "error" && l.text.find(text) != std::string::npos; });
        };
        EXPECT_EQ(count("Unhandled promise rejection: RangeError: nobody listened"), 1);
        EXPECT_EQ(count("at thrower@test.js:"), 1);
        EXPECT_EQ(count("Unhandled promise rejection: a plain reason"), 1);
        EXPECT_EQ(count("Unhandled promise rejection: Error: handled a turn late"), 1);
        EXPECT_EQ(count("handled in the turn"), 0);
    }
    // The hooks are global and their lambdas refer to this test's locals, so leaving them
    // installed would let a later test write to vectors that no longer exist.
    scripthost::setRunHooks({});
    std::lock_guard lock(mutex);
    EXPECT_EQ(hooked.size(), 3u);
    // Comparing whole vectors checks the order as well as the text: the console hook must have
    // seen the same three reports, in the same sequence, as the error hook.
    EXPECT_EQ(consoled, hooked);
}
