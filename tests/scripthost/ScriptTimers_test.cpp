// Script timers on a clock the test steps: each fires at its due time, an
// interval keeps its phase while it keeps up, and fires once, not once per
// missed period, after the script thread was held up.
#include <gtest/gtest.h>

#include "ManualHostClock.h"
#include "ScriptHarness.h"
#include "ScriptTimers.h"

using namespace std::chrono_literals;
using scripthost::ScriptTimers;
using testsupport::ScriptHarness;

TEST(ScriptTimers, NextDueKeepsThePhaseUntilAWholePeriodIsMissed)
{
    const std::chrono::steady_clock::time_point due{1000ms};
    struct Case {
        std::chrono::milliseconds firedLate; // now - due
        std::chrono::milliseconds period;
        std::chrono::milliseconds nextAfterDue;
    };
    const Case cases[] = {
        {0ms, 10ms, 10ms},       // on time
        {3ms, 10ms, 10ms},       // a little late: the phase is kept
        {9ms, 10ms, 10ms},
        {10ms, 10ms, 20ms},      // a whole period late: from now
        {11ms, 10ms, 21ms},
        {2000ms, 10ms, 2010ms},  // blocked for 2 s: one period from now, not 200 at once
        {0ms, 1ms, 1ms},
        {5ms, 1ms, 6ms},
        {1000ms, 3600000ms, 3600000ms},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptTimers::nextDue(due + c.firedLate, due, c.period), due + c.nextAfterDue)
            << "fired " << c.firedLate.count() << " ms late, period " << c.period.count() << " ms";
}

// Each step of the clock, then what the script has seen: the performance.now()
// of every firing, on the same stepped clock.
TEST(ScriptTimers, TimersFireAtTheirDueTimesAndAnIntervalOnceAfterAStall)
{
    auto clock = std::make_shared<ManualHostClock>();
    ScriptHarness harness("/* test bundle */\n", clock);
    auto r = harness.eval(R"(
        globalThis.fired = [];
        globalThis.interval = setInterval(() => fired.push(['interval', performance.now()]), 10);
        setTimeout(() => fired.push(['timeout', performance.now()]), 15);
        setTimeout(() => fired.push(['early', performance.now()]), 5);
        const cleared = setTimeout(() => fired.push(['never', performance.now()]), 12);
        clearTimeout(cleared);
        globalThis.start = performance.now();
        0)");
    ASSERT_TRUE(r.ok) << r.text;
    struct Step {
        const char* label;
        std::chrono::milliseconds by;
        bool stall; // every thread held up meanwhile
        const char* fired; // since the previous step, times from the start
    };
    const Step steps[] = {
        {"before anything is due", 4ms, false, "[]"},
        {"in phase", 21ms, false, R"([["early",5],["interval",10],["timeout",15],["interval",20]])"},
        {"held up for 300 ms: once, late", 300ms, true, R"([["interval",325]])"},
        {"then a period from the late firing", 20ms, false, R"([["interval",335],["interval",345]])"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.label);
        if (s.stall)
            clock->stall(s.by);
        else
            clock->advance(s.by);
        auto seen = harness.eval("fired.splice(0).map(([n, t]) => [n, t - start])");
        ASSERT_TRUE(seen.ok) << seen.text;
        EXPECT_EQ(seen.value, boost::json::parse(s.fired));
    }
    harness.eval("clearInterval(interval)");
    clock->advance(100ms);
    EXPECT_EQ(harness.eval("fired.length").value, host::Value(0));
}
