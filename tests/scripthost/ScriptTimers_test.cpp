// An interval keeps its phase while it keeps up, and fires once, not once
// per missed period, after the script thread was held up.
#include <gtest/gtest.h>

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

// Firings after the block are counted against the time that passed, so a
// slow machine only widens the bound: at most the late firing, then one
// per period.
TEST(ScriptTimers, AnIntervalFiresOnceAfterTheScriptThreadWasBusy)
{
    ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        const period = 10;
        const times = [];
        const id = setInterval(() => times.push(performance.now()), period);
        await new Promise(r => setTimeout(r, 25));
        const busyFrom = performance.now();
        while (performance.now() - busyFrom < 300) {}
        const busyUntil = performance.now();
        await new Promise(r => setTimeout(r, 50));
        const checkedAt = performance.now();
        clearInterval(id);
        const after = times.filter(t => t >= busyUntil).length;
        return { after, bound: Math.floor(2 + (checkedAt - busyUntil) / period) };)");
    ASSERT_TRUE(r.ok) << r.text;
    auto after = r.value.at("after").to_number<double>();
    auto bound = r.value.at("bound").to_number<double>();
    EXPECT_GE(after, 1);
    EXPECT_LE(after, bound);
}
