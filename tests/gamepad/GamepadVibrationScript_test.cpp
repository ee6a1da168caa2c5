// End to end: a script in the real script host listens to GamepadVibration's
// events and calls its methods while SDL virtual gamepads come and go.
#include <gtest/gtest.h>

#include <atomic>

#include "GCController.h"
#include "GamepadVibration.h"
#include "RunLoop.h"
#include "ScriptHarness.h"
#include "VirtualGamepad.h"

using host::Value;
using namespace std::chrono_literals;

namespace {

// Put before every body that run() evaluates. The constants are declared anew each time, so state
// that a later run needs is kept on globalThis. until() polls up to 1000 times, 10 ms apart, and
// then returns the condition's last answer instead of throwing. settle() turns a rejection into a
// plain value that can be compared as JSON. nameNow() gives the callback's whole argument list,
// hence the one-element arrays expected below. The loop is 0.05 s at full strength and 0.05 s at
// 0.2, so every restart shows as a new rise to full.
const char* const kPrelude = R"(
const G = host.modules.GamepadVibration;
const sleep = (ms) => new Promise(r => setTimeout(r, ms));
const until = async (done) => { for (let i = 0; i < 1000 && !done(); ++i) await sleep(10); return done(); };
const settle = async (p) => {
  try { return { resolved: await p }; }
  catch (e) { return { code: e.code, isError: e instanceof Error }; }
};
const nameNow = () => new Promise(r => G.getCurrentlyConnectedGamepadName((...args) => r(args)));
// The module starts observing on its queue when the first listener is added;
// an answer from that queue comes after it, so a pad attached then is seen.
const observing = () => nameNow();
const loop = { hapticEvents: [
  { eventType: { rawValue: 'HapticContinuous' }, relativeTime: 0, duration: 0.05,
    parameters: [{ parameterID: { rawValue: 'HapticIntensity' }, value: 1 },
                 { parameterID: { rawValue: 'HapticSharpness' }, value: 0 }] },
  { eventType: { rawValue: 'HapticContinuous' }, relativeTime: 0.05, duration: 0.05,
    parameters: [{ parameterID: { rawValue: 'HapticIntensity' }, value: 0.2 },
                 { parameterID: { rawValue: 'HapticSharpness' }, value: 0 }] }] };
)";

class GamepadVibrationScript : public testing::Test {
protected:
    void SetUp() override { m_harness = std::make_unique<testsupport::ScriptHarness>(); }
    // The harness goes first, then the main loop runs until the controller layer lists no
    // controllers, so that a pad of this test is not still there when the next one starts.
    void TearDown() override
    {
        m_harness.reset();
        RunLoop::main().runUntilCondition([] { return GCController::controllers().empty(); }, 10s);
    }
    // Evaluates the body after the prelude and hands back what it returns. A script that fails is
    // reported with its text, but the test goes on with whatever value came back.
    Value run(const std::string& body)
    {
        auto r = m_harness->evalAsync(kPrelude + body);
        EXPECT_TRUE(r.ok) << r.text;
        return r.value;
    }
    std::unique_ptr<testsupport::ScriptHarness> m_harness;
};

// Counts how often the low motor went to full from something else, which is once for each play of
// the prelude's loop. Repeated full samples count once: full, full, weak, full gives 2.
size_t risesToFull(const VirtualGamepad& pad)
{
    size_t rises = 0;
    std::uint16_t previous = 0;
    for (auto& s : pad.rumbleRecord()) {
        rises += s.low == 0xFFFF && previous != 0xFFFF;
        previous = s.low;
    }
    return rises;
}

} // namespace

TEST_F(GamepadVibrationScript, TheScriptHearsControllersComeAndGoAndAsksTheirName)
{
    // The listeners must be in place and observing before the pad below is made, or its connect
    // event could be missed.
    run(R"(
      globalThis.seen = [];
      host.events.addListener('GamepadVibration', 'controllerDidConnect', b => seen.push(['connect', b]));
      host.events.addListener('GamepadVibration', 'controllerDidDisconnect', b => seen.push(['disconnect', b]));
      await observing();
      return true;)");
    auto pad = std::make_unique<VirtualGamepad>(VirtualGamepad::Options{.name = "Script Pad"});
    EXPECT_EQ(run(R"(
      await until(() => seen.length >= 1);
      return [seen, await nameNow()];)"),
              boost::json::parse(R"([[["connect", {"controllerName": "Script Pad"}]], ["Script Pad"]])"));

    // Detaching keeps the object but unplugs the pad. The event then carries an empty list, and
    // the name is the text "null", not a null value.
    pad->detach();
    EXPECT_EQ(run(R"(
      await until(() => seen.length >= 2);
      return [seen[1], await nameNow()];)"),
              boost::json::parse(R"([["disconnect", []], ["null"]])"));
}

TEST_F(GamepadVibrationScript, AScriptLoopsAPatternOnThePadAndStopsIt)
{
    run(R"(
      globalThis.names = [];
      host.events.addListener('GamepadVibration', 'controllerDidConnect', b => names.push(b.controllerName));
      await observing();
      return true;)");
    VirtualGamepad pad({.name = "Looping Pad"});
    // Waiting for the connect event first matters: without a current controller the call would be
    // rejected.
    EXPECT_EQ(run(R"(
      await until(() => names.includes('Looping Pad'));
      return await settle(G.vibrateInLoop(loop));)"),
              boost::json::parse(R"({"resolved": true})"));
    // The first rise is the initial play, so four rises mean at least three restarts.
    EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return risesToFull(pad) >= 4; }, 10s));
    EXPECT_EQ(run("return await settle(G.stopVibration());"), boost::json::parse(R"({"resolved": true})"));
    // The count is taken only once both motors are at zero, so that rumble still on its way is not
    // mistaken for a restart. The 300 ms that follow would hold about three periods of the 0.1 s
    // loop.
    ASSERT_TRUE(pad.waitForRumble([](auto& r) { return r.back().low == 0 && r.back().high == 0; }));
    auto count = risesToFull(pad);
    RunLoop::main().runUntil(RunLoop::Clock::now() + 300ms);
    EXPECT_EQ(risesToFull(pad), count);
}

TEST_F(GamepadVibrationScript, RejectionsReachTheScriptWithTheirCodes)
{
    // No controller yet.
    EXPECT_EQ(run("return await settle(G.vibrateInLoop(loop));"),
              boost::json::parse(R"({"code": "Unable to create engine", "isError": true})"));
    // Stopping with no controller and no loop still resolves.
    EXPECT_EQ(run("return await settle(G.stopVibration());"), boost::json::parse(R"({"resolved": true})"));

    run(R"(
      globalThis.names = [];
      host.events.addListener('GamepadVibration', 'controllerDidConnect', b => names.push(b.controllerName));
      await observing();
      return true;)");
    // With a pad connected the engine can be made, so the rejections below come from the pattern
    // itself and not from a missing controller.
    VirtualGamepad pad({.name = "Picky Pad"});
    EXPECT_EQ(run(R"(
      await until(() => names.includes('Picky Pad'));
      return [await settle(G.vibrateInLoop('buzz')), await settle(G.vibrateInLoop({ hapticEvents: 'x' })),
              await settle(G.vibrateInLoop([loop]))];)"),
              boost::json::parse(R"([{"code": "Unable to create haptic pattern", "isError": true},
                              {"code": "Unable to create haptic pattern", "isError": true},
                              {"code": "Unable to create haptic pattern", "isError": true}])"));
}

TEST_F(GamepadVibrationScript, OnlyControllersThatConnectWhileTheModuleObservesBecomeCurrent)
{
    // The controller layer is up (the pad brought it up) and has announced
    // the pad, to nobody, before the module observes.
    VirtualGamepad early({.name = "Early Pad"});
    // The pad must already be listed before the script runs; otherwise it could connect during
    // observation and become current.
    ASSERT_TRUE(RunLoop::main().runUntilCondition([] { return !GCController::controllers().empty(); }, 10s));
    // Being plugged in is not enough: the early pad has no name to give and no engine to play on.
    EXPECT_EQ(run("return [await nameNow(), await settle(G.vibrateInLoop(loop))];"),
              boost::json::parse(R"([["null"], {"code": "Unable to create engine", "isError": true}])"));
    run(R"(
      globalThis.names = [];
      G.startObserving();
      host.events.addListener('GamepadVibration', 'controllerDidConnect', b => names.push(b.controllerName));
      await observing();
      return true;)");
    VirtualGamepad late({.name = "Late Pad"});
    EXPECT_EQ(run(R"(
      await until(() => names.includes('Late Pad'));
      const played = await settle(G.vibrateInLoop(loop));
      await G.stopVibration();
      return [names, await nameNow(), played];)"),
              boost::json::parse(R"([["Late Pad"], ["Late Pad"], {"resolved": true}])"));

    // The current pad leaving leaves none current, though another is plugged in.
    run(R"(
      globalThis.gone = 0;
      host.events.addListener('GamepadVibration', 'controllerDidDisconnect', () => ++gone);
      return true;)");
    // Late Pad stays plugged in while this one becomes current, so there is another pad that could
    // be picked when it leaves.
    auto last = std::make_unique<VirtualGamepad>(VirtualGamepad::Options{.name = "Last Pad"});
    EXPECT_EQ(run("await until(() => names.includes('Last Pad')); return await nameNow();"),
              boost::json::parse(R"(["Last Pad"])"));
    last->detach();
    EXPECT_EQ(run("await until(() => gone === 1); return await nameNow();"), boost::json::parse(R"(["null"])"));
}

// A reload ends the old script's loop and observation; the reloaded script
// is told of the pad still plugged in when it observes, as a fresh launch's
// would be, and can loop on it at once.
TEST_F(GamepadVibrationScript, AReloadStopsTheLoopAndTheNewScriptSeesThePadsStillPlugged)
{
    run(R"(
      globalThis.names = [];
      host.events.addListener('GamepadVibration', 'controllerDidConnect', b => names.push(b.controllerName));
      await observing();
      return true;)");
    VirtualGamepad pad({.name = "Kept Pad"});
    EXPECT_EQ(run(R"(
      await until(() => names.includes('Kept Pad'));
      return await settle(G.vibrateInLoop(loop));)"),
              boost::json::parse(R"({"resolved": true})"));
    // Two rises prove the loop has restarted at least once before the reload cuts it off.
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return risesToFull(pad) >= 2; }, 10s));
    // The test holds its own reference to the old module, so its listener count can still be read
    // after the reload.
    auto old = std::dynamic_pointer_cast<GamepadVibration>(m_harness->module("GamepadVibration"));
    ASSERT_TRUE(old);

    std::atomic<bool> reloaded{false};
    // The flag takes the outcome's loaded value, so a reload that reports failure leaves it false
    // and the wait below runs out.
    m_harness->host().reload([&](const scripthost::ScriptHost::ReloadOutcome& outcome) { reloaded = outcome.loaded; });
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return reloaded.load(); }, 10s));
    EXPECT_EQ(old->listenerCount(), 0);
    // The loop stopped with its context: no restart after the motors went quiet.
    ASSERT_TRUE(pad.waitForRumble([](auto& r) { return r.back().low == 0 && r.back().high == 0; }));
    auto count = risesToFull(pad);
    RunLoop::main().runUntil(RunLoop::Clock::now() + 300ms);
    EXPECT_EQ(risesToFull(pad), count);

    // The list is made afresh, so it holds only what the new script hears. The 50 ms sleep leaves
    // time for a second announcement of the same pad to arrive, which would make the list longer
    // than the single name expected.
    EXPECT_EQ(run(R"(
      globalThis.names = [];
      host.events.addListener('GamepadVibration', 'controllerDidConnect', b => names.push(b.controllerName));
      await observing();
      await until(() => names.length > 0);
      await sleep(50);
      const played = await settle(G.vibrateInLoop(loop));
      await G.stopVibration();
      return [names, await nameNow(), played];)"),
              boost::json::parse(R"([["Kept Pad"], ["Kept Pad"], {"resolved": true}])"));
}
