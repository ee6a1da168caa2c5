#include <gtest/gtest.h>

#include "HostLog.h"
#include "ScriptHarness.h"
#include "TestModules.h"

using testsupport::ScriptHarness;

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
