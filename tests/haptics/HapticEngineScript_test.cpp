// End to end: scripts call host.modules.HapticEngine in the real script
// host; the device's playback is recorded to check what was felt. The
// device engine runs on a clock the tests step, except where one test plays
// on the real clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "HapticDevice.h"
#include "HapticRecordingOutput.h"
#include "ScriptHarness.h"

namespace {

using host::Value;
using Kind = HapticChange::Kind;
using namespace std::chrono_literals;

// Settles a promise into a plain record the test can compare.
const char* const kPrelude = R"(
const H = host.modules.HapticEngine;
const settle = async (p) => {
  try { return { resolved: await p }; }
  catch (e) { return { code: e.code, message: e.message, isError: e instanceof Error }; }
};
const tap = (intensity) => ({ hapticEvents: [{
  eventType: { rawValue: 'HapticTransient' }, relativeTime: 0, duration: 0,
  parameters: [{ parameterID: { rawValue: 'HapticIntensity' }, value: intensity }] }] });
const buzz = (duration) => ({ hapticEvents: [{
  eventType: { rawValue: 'HapticContinuous' }, relativeTime: 0, duration,
  parameters: [{ parameterID: { rawValue: 'HapticSharpness' }, value: 0.25 }] }] });
)";

std::size_t countOf(const std::vector<HapticChange>& changes, Kind kind)
{
    return std::count_if(changes.begin(), changes.end(), [&](const auto& c) { return c.kind == kind; });
}

class HapticEngineScript : public testing::Test {
protected:
    // The output and the clock go into HapticDevice through static setters, so they are shared by
    // the whole process. They are in place before the harness exists, so no script can play
    // through what an earlier test left behind.
    void SetUp() override
    {
        m_felt = std::make_shared<HapticRecordingOutput>();
        HapticDevice::setOutput(m_felt);
        HapticDevice::setEngineOptions({.clock = m_clock});
        m_harness = std::make_unique<testsupport::ScriptHarness>();
    }
    // The harness goes first, so the script host is gone before the output and options it played
    // through are reset. The environment variables are cleared for every test, though only one
    // sets them, because they would otherwise carry over into the next test in the same process.
    void TearDown() override
    {
        m_harness.reset();
        HapticDevice::setOutput(nullptr);
        HapticDevice::setEngineOptions({});
        unsetenv(kDeviceHapticsEnvironmentKey);
        unsetenv(kDeviceAudioEnvironmentKey);
    }

    // The body is joined to the prelude and evaluated as the inside of an async function, which is
    // why the tests can write await and return at its top level. A script that fails is recorded
    // with its text, and the test goes on with whatever value came back.
    Value run(const std::string& body)
    {
        auto r = m_harness->evalAsync(kPrelude + body);
        EXPECT_TRUE(r.ok) << r.text;
        return r.value;
    }

    // Created with the fixture object, since SetUp already passes it on. Each test gets a new
    // fixture and so a clock of its own.
    std::shared_ptr<ManualHapticClock> m_clock = std::make_shared<ManualHapticClock>();
    std::shared_ptr<HapticRecordingOutput> m_felt;
    std::unique_ptr<testsupport::ScriptHarness> m_harness;
};

TEST_F(HapticEngineScript, CapabilitiesFollowTheLaunchSetting)
{
    EXPECT_EQ(run("return await H.getDeviceCapabilities();"),
              (Value{{"supportsAudio", true}, {"supportsHaptics", true}}));
    // The same harness is asked before and after this line, so the second answer shows that the
    // setting is read at the call and not remembered from startup.
    setenv(kDeviceHapticsEnvironmentKey, "0", 1);
    EXPECT_EQ(run("return await H.getDeviceCapabilities();"),
              (Value{{"supportsAudio", true}, {"supportsHaptics", false}}));
    // The script's fallback: without haptics, playing is refused.
    EXPECT_EQ(run("return await settle(H.vibrate(tap(1)));"),
              (Value{{"code", "Unable to start player"}, {"message", "This device has no haptic hardware"}, {"isError", true}}));
}

TEST_F(HapticEngineScript, VibratePlaysThePatternOnceOnTheRealClock)
{
    // Swaps the stepped clock from SetUp for the default options. This must come before the first
    // play.
    HapticDevice::setEngineOptions({});
    EXPECT_EQ(run("return await settle(H.vibrate(tap(0.6)));"), (Value{{"resolved", true}}));
    // Nothing steps the time here, so the test has to wait for the start and the end to arrive. It
    // asserts because both entries are indexed below.
    ASSERT_TRUE(m_felt->waitForCount(2));
    auto changes = m_felt->changes();
    EXPECT_EQ(changes[0].kind, Kind::Start);
    EXPECT_EQ(changes[0].eventType, "HapticTransient");
    EXPECT_FLOAT_EQ(changes[0].intensity, 0.6f);
    // tap sends an intensity and no sharpness, so 0.5 is the value felt when the pattern leaves it
    // out.
    EXPECT_FLOAT_EQ(changes[0].sharpness, 0.5f);
    EXPECT_EQ(changes[1].kind, Kind::End);
}

TEST_F(HapticEngineScript, LoopPauseResumeStop)
{
    EXPECT_EQ(run("return await settle(H.vibrateInLoop(buzz(0.04)));"), (Value{{"resolved", true}}));
    // Iterations of 0.04 s start at 0, 0.04 and 0.08, which makes three starts by 0.1 s. The third
    // is then halfway through, with 0.02 s left.
    m_clock->advance(0.1);
    EXPECT_EQ(countOf(m_felt->changes(), Kind::Start), 3u);
    EXPECT_FLOAT_EQ(m_felt->changes()[0].sharpness, 0.25f);

    // pause and resume return nothing to the script.
    // The method queue is serial: the capabilities answer comes after pause and resume have run.
    EXPECT_EQ(run("const r = [H.pauseVibration(), H.resumeVibration()].map(x => x === undefined);"
                  "await H.getDeviceCapabilities(); return r;"),
              host::Array({true, true}));
    // Resuming gives the fourth start, and the remaining 0.02 s runs out within this step, so the
    // next iteration gives the fifth.
    m_clock->advance(0.03); // the held event again, then the next iteration
    EXPECT_EQ(countOf(m_felt->changes(), Kind::Start), 5u);

    EXPECT_EQ(run("return await settle(H.stopVibration());"), (Value{{"resolved", true}}));
    auto changes = m_felt->changes();
    EXPECT_EQ(countOf(changes, Kind::Start), countOf(changes, Kind::End));
    // One second would hold 25 more iterations if the loop had survived the stop.
    m_clock->advance(1);
    EXPECT_EQ(m_felt->changes().size(), changes.size());
}

TEST_F(HapticEngineScript, PatternsThatYieldNothingAreRejected)
{
    Value expected{{"code", "Unable to start player"},
                   {"message", "The operation couldn\u2019t be completed. ( error 0.)"},
                   {"isError", true}};
    // The texts are script source pasted into the call, not JSON, so undefined and [tap(1)] are
    // evaluated by the script engine first.
    for (const char* pattern : {"{}", "null", "undefined", "'text'", "42", "[tap(1)]", "{ hapticEvents: 'x' }",
                                "{ hapticEvents: [{ eventType: { rawValue: 'Buzz' }, parameters: [], relativeTime: 0, duration: 0 }] }"}) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(run(std::string("return await settle(H.vibrate(") + pattern + "));"), expected);
    }
    EXPECT_TRUE(m_felt->changes().empty());
}

TEST_F(HapticEngineScript, StopBeforeAnyPlayAndTheNextPlayStartsAgain)
{
    EXPECT_EQ(run("return await settle(H.stopVibration());"), (Value{{"resolved", true}}));
    EXPECT_EQ(run(R"(
        const a = await settle(H.vibrateInLoop(buzz(5)));
        const b = await settle(H.stopVibration());
        const c = await settle(H.vibrate(tap(1)));
        return [a, b, c];)"),
              boost::json::parse(R"([{"resolved":true},{"resolved":true},{"resolved":true}])"));
    // The clock stood still while the script ran, so only the stop can have ended the 5-second
    // buzz. The four changes are its start and end, then the start and end of the tap.
    m_clock->advance(1);
    auto changes = m_felt->changes();
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes.back().eventType, "HapticTransient");
    EXPECT_EQ(changes.back().kind, Kind::End);
}

} // namespace
