#include "UnderThreadSanitizer.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "HostLog.h"
#include "ModuleRegistry.h"
#include "ScriptHarness.h"
#include "TestModules.h"

using testsupport::ScriptHarness;

namespace {

// Holds its "early" events, at most kLimit, until the script's first
// listener for them; "other" goes out as usual.
class HoldingProbe : public host::EventEmitter {
public:
    static std::string moduleName() { return ""; }
    static constexpr std::size_t kLimit = 3;

    HoldingProbe() { holdUntilFirstListener("early", kLimit); }
    std::vector<std::string> eventNames() const override { return {"early", "other"}; }

    // Sends `name` with the bodies from, from + 1, ..., to.
    void emitRange(std::string name, double from, double to)
    {
        for (double n = from; n <= to; ++n)
            emit(name, host::Value(n));
    }
    // Answers after every event sent before it has been dispatched.
    void sync(host::Resolve resolve, host::Reject) { resolve(true); }
};

const host::MethodExport kHoldingProbeMethods[] = {
    host::exportMethod<&HoldingProbe::emitRange>("emitRange:(NSString *)name from:(double)from to:(double)to"),
    host::exportMethod<&HoldingProbe::sync>("sync:(Resolve)resolve reject:(Reject)reject"),
};

// The host's log lines while it lives.
class LogCapture {
public:
    LogCapture()
        : m_previous(host::setHostLogSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        }))
    {
    }
    ~LogCapture() { host::setHostLogSink(m_previous); }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    int count(const std::string& part) const
    {
        auto all = lines();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](auto& l) { return l.find(part) != std::string::npos; }));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    host::LogSink m_previous;
};

} // namespace

HOST_REGISTER_MODULE(HoldingProbe, kHoldingProbeMethods);

TEST(Events, ListenersCountAndStartStopHooksFollowTheFirstAndLastListener)
{
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        const P = host.modules.HostProbe;
        const seen = [];
        const a = host.events.addListener('HostProbe', 'ping', b => seen.push(['a', b]));
        const b = host.events.addListener('HostProbe', 'ping', b => seen.push(['b', b]));
        const afterAdd = await P.counts();
        P.emit('ping', {n: 1});
        P.emitWithoutBody('ping');
        await P.echo(0);
        await new Promise(r => setTimeout(r, 50));
        a.remove(); a.remove();
        const afterOne = await P.counts();
        b.remove();
        const afterAll = await P.counts();
        P.removeListeners(5);
        const belowZero = await P.counts();
        return {afterAdd, afterOne, afterAll, belowZero, seen};)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value.at("afterAdd"), boost::json::parse(R"({"listeners":2,"starts":1,"stops":0})"));
    EXPECT_EQ(r.value.at("afterOne"), boost::json::parse(R"({"listeners":1,"starts":1,"stops":0})"));
    EXPECT_EQ(r.value.at("afterAll"), boost::json::parse(R"({"listeners":0,"starts":1,"stops":1})"));
    // Removing at zero ends at zero again, so the stop hook runs again.
    EXPECT_EQ(r.value.at("belowZero"), boost::json::parse(R"({"listeners":0,"starts":1,"stops":2})"));
    EXPECT_EQ(r.value.at("seen"), boost::json::parse(R"([["a",{"n":1}],["b",{"n":1}],["a",null],["b",null]])"));
}

TEST(Events, AnEventWithNoListenersIsDroppedWithAWarning)
{
    std::vector<std::string> logged;
    std::mutex mutex;
    auto previous = host::setHostLogSink([&](const std::string& line) {
        std::lock_guard lock(mutex);
        logged.push_back(line);
    });
    {
        ScriptHarness harness;
        auto r = harness.evalAsync(R"(
            host.modules.HostProbe.emit('ping', 1);
            await host.modules.HostProbe.echo(0);
            return true;)");
        ASSERT_TRUE(r.ok) << r.text;
    }
    host::setHostLogSink(previous);
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Sending `ping` with no listeners registered."), logged.end());
}

TEST(Events, WithObservationOffEventsAreDeliveredAndNothingIsCounted)
{
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        const got = [];
        host.modules.Quiet.tick('unheard');
        await new Promise(r => setTimeout(r, 100));
        const sub = host.events.addListener('Quiet', 'tick', b => got.push(b));
        host.modules.Quiet.tick({x: 1});
        await new Promise(r => setTimeout(r, 100));
        sub.remove();
        return got;)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse(R"([{"x":1}])"));
    auto quiet = std::dynamic_pointer_cast<QuietProbe>(harness.module("Quiet"));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->listenerCount(), 0);
    EXPECT_EQ(quiet->starts.load(), 0);
}

TEST(Events, AThrowingListenerIsReportedAndOthersStillRun)
{
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        const got = [];
        host.events.addListener('HostProbe', 'ping', () => { throw new Error('listener broke'); });
        host.events.addListener('HostProbe', 'ping', b => got.push(b));
        host.modules.HostProbe.emit('ping', 7);
        await new Promise(r => setTimeout(r, 100));
        return got;)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse("[7]"));
    EXPECT_TRUE(harness.waitForConsole("listener broke"));
}

TEST(Events, TeardownWithListenersCallsTheStopHook)
{
    std::shared_ptr<HostProbe> probe;
    {
        ScriptHarness harness;
        auto r = harness.evalAsync(R"(
            host.events.addListener('HostProbe', 'ping', () => {});
            return await host.modules.HostProbe.counts();)");
        ASSERT_TRUE(r.ok) << r.text;
        probe = std::dynamic_pointer_cast<HostProbe>(harness.module("HostProbe"));
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->stops.load(), 0);
    }
    EXPECT_EQ(probe->stops.load(), 1);
}

// Events sent before the script could listen reach its first listener, in
// order and before later ones; a listener of another name does not end the
// hold; once the first listener was added, events go out as usual (nobody
// listening: dropped and logged).
TEST(Events, HeldEventsReachTheFirstListenerInOrderThenEventsGoOutAsUsual)
{
    LogCapture log;
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        const P = host.modules.HoldingProbe;
        const got = [];
        P.emitRange('early', 1, 2);
        P.emitRange('other', 1, 1); // nobody listens: dropped
        await P.sync();
        const other = host.events.addListener('HoldingProbe', 'other', n => got.push(['other', n]));
        P.emitRange('other', 2, 2);
        P.emitRange('early', 3, 3);
        await P.sync();
        const first = host.events.addListener('HoldingProbe', 'early', n => got.push(['first', n]));
        P.emitRange('early', 4, 5);
        await P.sync();
        first.remove();
        P.emitRange('early', 6, 6); // nobody listens: dropped
        await P.sync();
        const again = host.events.addListener('HoldingProbe', 'early', n => got.push(['again', n]));
        P.emitRange('early', 7, 7);
        await P.sync();
        again.remove();
        other.remove();
        return got;)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse(R"([["other",2],
        ["first",1],["first",2],["first",3],["first",4],["first",5],["again",7]])"));
    EXPECT_EQ(log.count("Sending `other` with no listeners registered."), 1);
    EXPECT_EQ(log.count("Sending `early` with no listeners registered."), 1);
    EXPECT_EQ(log.count("Holding at most"), 0);
}

// A flood before any listener: the oldest are kept up to the limit, the
// rest dropped with a log line, and no memory grows for them.
TEST(Events, HoldingKeepsTheOldestUpToItsLimitAndLogsWhatItDrops)
{
    LogCapture log;
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        const P = host.modules.HoldingProbe;
        const got = [];
        P.emitRange('early', 1, 1000);
        await P.sync();
        host.events.addListener('HoldingProbe', 'early', n => got.push(n));
        P.emitRange('early', 1001, 1001);
        await P.sync();
        return got;)");
    ASSERT_TRUE(r.ok) << r.text;
    ASSERT_EQ(HoldingProbe::kLimit, 3u);
    EXPECT_EQ(r.value, boost::json::parse("[1, 2, 3, 1001]"));
    EXPECT_EQ(log.count("Holding at most 3 `early` events until the first listener; dropping the ones after."), 1);
    EXPECT_EQ(log.count("Dropped 997 `early` event(s) sent before the first listener; at most 3 are held."), 1);
    EXPECT_EQ(log.count("with no listeners registered"), 0);
}

// Events of two modules, and of two names of one module, mixed in one run
// reach only their own listeners, each in order.
TEST(Events, EventsOfSeveralModulesAndNamesInOneRunReachOnlyTheirOwnListeners)
{
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        // HostProbe's events start and end with 'tick': whichever module's
        // run comes first, one module follows the other under the same name.
        const n = 300, got = {};
        const counts = {'HostProbe.tick': n + 1, 'HostProbe.tock': n, 'Quiet.tick': n};
        let left = 3 * n + 1;
        await new Promise(resolve => {
            for (const key of Object.keys(counts)) {
                const list = got[key] = [];
                host.events.addListener(key.split('.')[0], key.split('.')[1], body => {
                    list.push(body);
                    if (--left === 0) resolve();
                });
            }
            for (let i = 0; i < n; i++) {
                host.modules.HostProbe.emit('tick', i);
                host.modules.HostProbe.emit('tock', i);
                host.modules.Quiet.tick(i);
            }
            host.modules.HostProbe.emit('tick', n);
        });
        const inOrder = (list, length) => list.length === length && list.every((v, i) => v === i);
        return Object.keys(got).filter(k => !inOrder(got[k], counts[k]));)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, host::Array{});
}

// Thousands of events cross in batches and over several turns; a listener
// that joins or leaves meanwhile, or throws, changes only what it should, and
// an unheard event in the middle of a batch is logged as such.
TEST(Events, ABurstReachesEachListenerOnceInOrderAcrossBatches)
{
#ifdef BRIVANA_UNDER_TSAN
    // FIXME: under ThreadSanitizer the engine's collector livelocks on its
    // allocator's lock during a burst of thousands of events (as in the
    // bridge's burst tests); the delivery fuzzer and the plain and ASan
    // builds cover this path.
    GTEST_SKIP() << "not run under ThreadSanitizer";
#endif
    LogCapture log;
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        const P = host.modules.HoldingProbe;
        const first = [], second = [], late = [];
        let throws = 0;
        const a = host.events.addListener('HoldingProbe', 'other', n => {
            first.push(n);
            if (n === 4000) a.remove();
            if (n === 2500) host.events.addListener('HoldingProbe', 'other', m => late.push(m));
        });
        host.events.addListener('HoldingProbe', 'other', n => {
            if (n % 1000 === 0) { throws++; throw new Error('listener broke at ' + n); }
        });
        host.events.addListener('HoldingProbe', 'other', n => second.push(n));
        P.emitRange('other', 1, 1500);
        P.emitRange('nobody', 1, 3);
        P.emitRange('other', 1501, 6000);
        await P.sync();
        const inOrder = (list, from, to) => list.length === to - from + 1 && list.every((n, i) => n === from + i);
        return {first: inOrder(first, 1, 4000), second: inOrder(second, 1, 6000), late: inOrder(late, 2501, 6000), throws};)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse(R"({"first":true,"second":true,"late":true,"throws":6})"));
    EXPECT_TRUE(harness.waitForConsole("listener broke at 6000"));
    EXPECT_EQ(log.count("Sending `nobody` with no listeners registered."), 3);
}
