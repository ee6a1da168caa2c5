// Calls through the real engine into modules registered like product modules.
#include "UnderThreadSanitizer.h"
#include <gtest/gtest.h>

#include <future>

#include "DispatchQueue.h"
#include "ModuleBridge.h"
#include "ModuleRegistry.h"
#include "NativeStack.h"
#include "ScriptHarness.h"
#include "TestModules.h"

using testsupport::ScriptHarness;

namespace {
class Bridge : public testing::Test {
protected:
    static void SetUpTestSuite() { s_harness = std::make_unique<ScriptHarness>(); }
    static void TearDownTestSuite() { s_harness.reset(); }
    static ScriptHarness& harness() { return *s_harness; }
    static inline std::unique_ptr<ScriptHarness> s_harness;
};
} // namespace

TEST_F(Bridge, ModulesAreNamedByDeclarationOrClassAndMethodsByDeclarationText)
{
    auto r = harness().eval(R"(({
        probe: typeof host.modules.HostProbe,
        quiet: typeof host.modules.Quiet,
        byClass: typeof host.modules.QuietProbe,
        fail: typeof host.modules.HostProbe.fail,
        dropHeld: typeof host.modules.HostProbe.dropHeld,
        emitterBase: typeof host.modules.HostProbe.addListener + "," + typeof host.modules.HostProbe.removeListeners,
    }))");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, (host::Value{{"probe", "object"}, {"quiet", "object"}, {"byClass", "undefined"}, {"fail", "function"},
                                    {"dropHeld", "function"}, {"emitterBase", "function,function"}}));
}

TEST_F(Bridge, ModulesAreCreatedAndReadOnTheMainThreadBeforeTheScriptRuns)
{
    auto r = harness().eval("({answer: host.modules.HostProbe.answer, label: host.modules.HostProbe.label,"
                            " readOnMain: host.modules.HostProbe.readOnMain, createdOnMain: host.modules.HostProbe.createdOnMain})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, (host::Value{{"answer", 42}, {"label", "probe"}, {"readOnMain", true}, {"createdOnMain", true}}));
}

TEST_F(Bridge, PromiseMethodsResolveWithConvertedValues)
{
    struct Case {
        const char* script;
        const char* expected; // JSON of what the script received
    };
    const Case cases[] = {
        {"null", R"("undefined")"}, // nil reaches the script as no value
        {"undefined", R"("undefined")"},
        {"true", "true"},
        {"-0.5", "-0.5"},
        {"9007199254740993", "9007199254740992"},
        {"'h\\u00e9llo \\ud83d\\ude00'", "\"h\u00e9llo \U0001F600\""},
        {"'a\\u0000b'", "\"a\\u0000b\""},
        {"[1, 'two', [3], {four: 4}]", R"([1,"two",[3],{"four":4}])"},
        {"{a: {b: {c: [null, false]}}, skipped: undefined}", R"({"a":{"b":{"c":[null,false]}}})"},
        {"[undefined]", "[null]"},
        {"new Date(0)", R"("1970-01-01T00:00:00.000Z")"}, // by its toJSON
    };
    for (const auto& c : cases) {
        auto r = harness().evalAsync(std::string("const v = await host.modules.HostProbe.echo(") + c.script +
                                     "); return v === undefined ? 'undefined' : v;");
        ASSERT_TRUE(r.ok) << c.script << ": " << r.text;
        EXPECT_EQ(r.value, boost::json::parse(c.expected)) << c.script;
    }
}

TEST_F(Bridge, RejectionsCarryTheErrorRecord)
{
    struct Case {
        const char* request;
        const char* code;
        const char* message;
        const char* domain;
        const char* userInfo;
    };
    const Case cases[] = {
        {"{}", "EUNSPECIFIED", "Unknown error from a native module", "BrivanaHostErrorDomain", "null"},
        {"{code: 'Unable to x'}", "Unable to x", "Unknown error from a native module", "BrivanaHostErrorDomain", "null"},
        {"{code: 'C', message: ''}", "C", "", "BrivanaHostErrorDomain", "null"},
        {"{code: 'C', error: {domain: 'D', code: 7, userInfo: {NSLocalizedDescription: 'broke'}}}", "C", "broke", "D",
         R"({"NSLocalizedDescription":"broke"})"},
        {"{message: 'm', error: {domain: 'D', code: 7}}", "EUNSPECIFIED", "m", "D", "{}"},
        {"{code: 'C', error: {domain: 'Outer', code: 1, underlying: {domain: 'Inner', code: -42, userInfo: {k: 'v'}}}}", "C",
         "The operation couldn\u2019t be completed. (Outer error 1.)", "Outer",
         R"({"NSUnderlyingError":{"code":"-42","message":"underlying error","domain":"Inner","userInfo":{"k":"v"}}})"},
    };
    for (const auto& c : cases) {
        auto r = harness().evalAsync(std::string("try { await host.modules.HostProbe.fail(") + c.request +
                                     "); return 'resolved'; } catch (e) { return {isError: e instanceof Error, code: e.code,"
                                     " message: e.message, domain: e.domain, userInfo: e.userInfo,"
                                     " stack: Array.isArray(e.nativeStackIOS) && e.nativeStackIOS.length > 0,"
                                     " fromProbe: e.nativeStackIOS.some(f => f.includes('HostProbe::fail'))}; }");
        ASSERT_TRUE(r.ok) << c.request << ": " << r.text;
        EXPECT_EQ(r.value.at("isError"), true) << c.request;
        EXPECT_EQ(r.value.at("code"), c.code) << c.request;
        EXPECT_EQ(r.value.at("message"), c.message) << c.request;
        EXPECT_EQ(r.value.at("domain"), c.domain) << c.request;
        EXPECT_EQ(r.value.at("userInfo"), boost::json::parse(c.userInfo)) << c.request;
        EXPECT_EQ(r.value.at("stack"), true) << c.request;
        EXPECT_EQ(r.value.at("fromProbe"), true) << "the native stack names the rejecting method: " << c.request;
    }
}

// Naming a frame (dladdr, demangling) is what made rejections cost far more
// than resolves: each address is named once, however often it rejects.
TEST_F(Bridge, ManyRejectionsFromOneMethodNameItsFramesOnce)
{
#ifdef BRIVANA_UNDER_TSAN
    // FIXME: under ThreadSanitizer on a loaded machine, the engine's collector
    // suspending threads while hundreds of errors are made livelocked inside the
    // engine's allocator (its threads spin on its own lock); the cache itself is
    // a shared_mutex, covered by the plain and ASan builds.
    GTEST_SKIP() << "not run under ThreadSanitizer";
#endif
    std::size_t before = host::NativeStack::lookups();
    auto r = harness().evalAsync(R"(
        const calls = [];
        for (let i = 0; i < 300; i++) calls.push(host.modules.HostProbe.fail({code: 'C'}));
        const settled = await Promise.allSettled(calls);
        return {rejected: settled.filter(s => s.status === 'rejected').length,
                named: settled.filter(s => s.reason && s.reason.nativeStackIOS.some(f => f.includes('HostProbe::fail'))).length};)",
                                 std::chrono::seconds(120));
    std::size_t lookups = host::NativeStack::lookups() - before;
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value.at("rejected"), 300);
    EXPECT_EQ(r.value.at("named"), 300) << "every record still carries named frames";
    // A few stack shapes at most, each of at most 64 frames; uncached, 300
    // rejections were thousands of lookups.
    EXPECT_LE(lookups, 4u * 64u);
}

// A burst of answers is cut into turns of the script thread: a timer due
// meanwhile runs before the burst has been answered, not after it.
TEST_F(Bridge, ATimerDueDuringABurstOfAnswersRunsBeforeTheBurstEnds)
{
#ifdef BRIVANA_UNDER_TSAN
    // FIXME: under ThreadSanitizer the engine's collector suspends a thread
    // that holds its allocator's lock while thousands of promises are made,
    // and its other threads spin on that lock for good (as for the
    // rejections above); the slicing itself is single-threaded and covered
    // by the plain and ASan builds.
    GTEST_SKIP() << "not run under ThreadSanitizer";
#endif
    auto r = harness().evalAsync(R"(
        const n = 6000;
        let settled = 0, firedAt = -1, from = -1;
        const calls = [];
        for (let i = 0; i < n; i++) calls.push(host.modules.HostProbe.echo(i).then(() => { settled++; }));
        setTimeout(() => {
            // Due while the script is busy and the answers pile up into one
            // burst, so it waits on the thread beside them however late the
            // machine runs it.
            setTimeout(() => { firedAt = settled; }, 50);
            for (const t0 = performance.now(); performance.now() - t0 < 150;) {}
            from = settled;
        }, 0);
        await Promise.all(calls);
        return {firedAt, from, settled};)",
                                 std::chrono::seconds(120));
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value.at("settled"), 6000);
    // Inconclusive when what piled up fits in one turn anyway.
    const int from = r.value.at("from").to_number<int>();
    if (from < 0 || 6000 - from <= static_cast<int>(scripthost::ModuleBridge::kAnswersPerTurn))
        GTEST_SKIP() << "the machine answered the burst before the script could pile it up (from " << from << ")";
    // Unsliced, the pile is answered in one go and the timer runs after the
    // script has gone on (-1).
    EXPECT_GE(r.value.at("firedAt").to_number<int>(), r.value.at("from").to_number<int>());
    EXPECT_LT(r.value.at("firedAt").to_number<int>(), 6000);
}

TEST_F(Bridge, CallbackReceivesTheArrayElementsAsArguments)
{
    auto r = harness().eval(R"(new Promise(resolve => host.modules.HostProbe.callMeBack([1, 'a', {b: null}],
        (...args) => resolve(args))))");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse(R"([1,"a",{"b":null}])"));
}

TEST_F(Bridge, NonPromiseMethodsReturnNothingAndRunInCallOrderOneAtATime)
{
    auto r = harness().evalAsync(R"(
        const answers = [];
        for (let i = 0; i < 300; i++) answers.push(host.modules.HostProbe.record(i));
        const got = await host.modules.HostProbe.recorded();
        return {allUndefined: answers.every(a => a === undefined), got};)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_TRUE(r.value.at("allUndefined").as_bool());
    EXPECT_FALSE(r.value.at("got").at("overlapped").as_bool());
    ASSERT_EQ(r.value.at("got").at("values").as_array().size(), 300u);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(r.value.at("got").at("values").at(i), i);
}

TEST_F(Bridge, TheScriptThreadKeepsRunningWhileANativeMethodWorks)
{
    auto r = harness().evalAsync(R"(
        const order = [];
        const slow = host.modules.HostProbe.sleepFor(400).then(() => order.push('native'));
        await new Promise(resolve => setTimeout(() => { order.push('timer'); resolve(); }, 10));
        await slow;
        return order;)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse(R"(["timer","native"])"));
}

TEST_F(Bridge, TypedArgumentsAreCheckedAtTheCallSite)
{
    auto ok = harness().evalAsync("return await host.modules.HostProbe.typed(1.5, true, 'x');");
    ASSERT_TRUE(ok.ok) << ok.text;
    EXPECT_EQ(ok.value, boost::json::parse(R"([1.5,true,"x"])"));
    // A number parameter takes any number as it is: NaN reaches the method
    // (and comes back inside a list, so as null).
    auto nan = harness().evalAsync("return await host.modules.HostProbe.typed(NaN, false, '');");
    ASSERT_TRUE(nan.ok) << nan.text;
    EXPECT_EQ(nan.value, boost::json::parse(R"([null,false,""])"));

    const char* bad[] = {
        "host.modules.HostProbe.typed('1', true, 'x')",
        "host.modules.HostProbe.typed(1, 1, 'x')",
        "host.modules.HostProbe.typed(1, true, 5)",
        "host.modules.HostProbe.typed(1, true)",
        "host.modules.HostProbe.typed(1, true, 'x', 4)",
        "host.modules.HostProbe.callMeBack([], 'not a function')",
        "host.modules.HostProbe.echo()",
    };
    for (const char* call : bad) {
        auto r = harness().eval(std::string("try { ") + call + "; 'no throw' } catch (e) { e instanceof TypeError ? 'TypeError: ' + e.message : 'other' }");
        ASSERT_TRUE(r.ok) << call;
        EXPECT_EQ(std::string(r.value.as_string()).rfind("TypeError: HostProbe.", 0), 0u) << call << " gave " << r.value;
    }
}

// A trailing std::optional parameter may be left out; given, it is checked
// like any other.
TEST_F(Bridge, AnOptionalTrailingArgumentMayBeLeftOut)
{
    struct Case {
        const char* call;
        const char* answer; // JSON, or the TypeError's message
    };
    const Case cases[] = {
        {"maybe(1)", "[1,null]"},
        {"maybe(1, 'x')", R"([1,"x"])"},
        {"maybe()", "HostProbe.maybe expects 1 to 2 argument(s) but got 0"},
        {"maybe(1, 'x', 3)", "HostProbe.maybe expects 1 to 2 argument(s) but got 3"},
        {"maybe(1, 2)", "HostProbe.maybe: argument 2 must be a string"},
        {"maybe(1, undefined)", "HostProbe.maybe: argument 2 must be a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        auto r = harness().evalAsync(std::string("try { return await host.modules.HostProbe.") + c.call +
                                     "; } catch (e) { return e instanceof TypeError ? e.message : 'other: ' + e; }");
        ASSERT_TRUE(r.ok) << r.text;
        if (c.answer[0] == '[')
            EXPECT_EQ(r.value, boost::json::parse(c.answer));
        else
            EXPECT_EQ(r.value, c.answer);
    }
}

TEST_F(Bridge, MissingModulesAndMethodsAreScriptErrors)
{
    auto r = harness().eval(R"([
        (() => { try { host.modules.Nope.x(); } catch (e) { return e instanceof TypeError; } })(),
        (() => { try { host.modules.HostProbe.nope(); } catch (e) { return e instanceof TypeError; } })(),
        (() => { try { host.events.addListener('Nope', 'x', () => {}); } catch (e) { return e instanceof TypeError; } })(),
    ])");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse("[true,true,true]"));
}

TEST_F(Bridge, ANativeFaultRejectsTheCallAndTheHostGoesOn)
{
    auto r = harness().evalAsync(R"(
        let message;
        try { await host.modules.HostProbe.explode(); } catch (e) { message = e.message; }
        return [message, await host.modules.HostProbe.echo('still here')];)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value.at(0), "HostProbe.explode failed: kaboom");
    EXPECT_EQ(r.value.at(1), "still here");
}

// A promise settles with the first of its resolve or reject; what native code
// calls after goes nowhere, and the calls after it settle as their own.
TEST_F(Bridge, APromiseSettlesWithTheFirstOfItsResolveOrReject)
{
    auto r = harness().evalAsync(R"(
        const P = host.modules.HostProbe;
        const first = await Promise.all([P.twice(), P.twice()]);
        return first.concat(await Promise.all([P.echo(1), P.twice(), P.echo(2)]));)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse(R"(["first","first",1,"first",2])"));
}

// A promise whose handlers native code lets go unsettled stays pending, and
// the calls around it, before and after, each settle with their own value;
// also in a second round, made once the first has settled.
TEST_F(Bridge, ACallLetGoUnsettledStaysPendingAndTheOthersSettleWithTheirOwnValues)
{
    auto r = harness().evalAsync(R"(
        const P = host.modules.HostProbe;
        const states = [];
        let right = true;
        for (let round = 0; round < 2; round++) {
            const echoes = [];
            for (let i = 0; i < 600; i++) {
                if (i % 3 === 1) {
                    const k = states.push('pending') - 1;
                    P.ignore().then(() => { states[k] = 'resolved'; }, () => { states[k] = 'rejected'; });
                } else {
                    echoes.push(P.echo(round * 1000 + i));
                }
            }
            const values = await Promise.all(echoes);
            right = right && values.every((v, k) => v === round * 1000 + Math.floor(k / 2) * 3 + k % 2 * 2);
        }
        // Each ignore's letting go was answered before the echoes after it.
        await new Promise(resolve => setTimeout(resolve, 0));
        return { values: right, states: [...new Set(states)] };)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, (host::Value{{"values", true}, {"states", host::Array{"pending"}}}));
}

// Run with JSC_collectContinuously=1 as well: the held function must survive
// collections while native code keeps it, and go when native code drops it.
TEST_F(Bridge, HeldCallbacksStayAliveWhileNativeCodeHoldsThem)
{
    auto r = harness().evalAsync(R"(
        let calls = [];
        host.modules.HostProbe.hold((...a) => calls.push(a));
        for (let i = 0; i < 2000; i++) ({junk: new Array(100).fill(i)});
        await new Promise(r => setTimeout(r, 20));
        host.modules.HostProbe.fireHeld(['first']);
        host.modules.HostProbe.fireHeld(['second', 2]);
        await host.modules.HostProbe.echo(0);
        await new Promise(r => setTimeout(r, 20));
        host.modules.HostProbe.dropHeld();
        return calls;)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse(R"([["first"],["second",2]])"));
}

#ifndef NDEBUG
// The host checks, once for every module, that an exported method runs on
// the queue the module was attached to (debug builds).
TEST(ModuleQueue, AnExportedMethodRunsOnlyOnItsModulesQueue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const host::ModuleClass* quiet = host::ModuleRegistry::find("Quiet");
    ASSERT_NE(quiet, nullptr);
    auto module = quiet->make();
    auto queue = DispatchQueue::makeSerial("quiet");
    module->attach("Quiet", nullptr, queue);
    const host::MethodExport& tick = quiet->methods.at(0);
    ASSERT_EQ(tick.scriptName(), "tick");
    auto call = [&] {
        std::vector<host::Argument> args{host::Value(1)};
        std::optional<host::PromiseHandlers> none;
        tick.invoke(*module, args, none);
    };
    EXPECT_DEATH(call(), "isCurrent");
    std::promise<void> ran;
    queue->async([&] {
        call();
        ran.set_value();
    });
    ran.get_future().get();
}
#endif
