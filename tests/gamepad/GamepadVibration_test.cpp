// GamepadVibration through the real haptics engine and SDL virtual gamepads:
// events, names, loops felt on the pad, every rejection, and the mended
// behaviours (superseded loops, stop after a disconnect, zero-length
// patterns, a loop outliving a change of current controller).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "GCController.h"
#include "GCDeviceHaptics.h"
#include "GamepadFixture.h"
#include "HapticFaults.h"
#include "MethodExport.h"
#include "ModuleRegistry.h"
#include "NSNotificationCenter.h"
#include "VirtualGamepad.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {

constexpr std::uint16_t kFull = 0xFFFF;

// Times at which `level(sample)` rose to full from anything else.
template<typename Level>
std::vector<VirtualGamepad::Clock::time_point> risesToFull(const std::vector<VirtualGamepad::RumbleSample>& record,
                                                           Level level)
{
    std::vector<VirtualGamepad::Clock::time_point> rises;
    std::uint16_t previous = 0;
    for (auto& s : record) {
        auto v = level(s);
        if (v == kFull && previous != kFull)
            rises.push_back(s.time);
        previous = v;
    }
    return rises;
}
template<typename Level>
std::vector<VirtualGamepad::Clock::time_point> risesToFull(const VirtualGamepad& pad, Level level)
{
    return risesToFull(pad.rumbleRecord(), level);
}
auto lowMotor = [](const VirtualGamepad::RumbleSample& s) { return s.low; };
auto highMotor = [](const VirtualGamepad::RumbleSample& s) { return s.high; };

// A dull pattern that is strong, then weak: each restart is a rise to full on the low motor.
const double kLoopDuration = 0.12;
host::Value dullLoop() { return patternOf({{1, 0, 0, 0.06}, {0.2, 0, 0.06, 0.06}}); }

void expectRejected(const Settlement& s, const char* code)
{
    ASSERT_FALSE(s.resolved) << "resolved with " << host::toJSONText(s.value);
    EXPECT_EQ(s.rejection.code, std::optional<std::string>(code));
    EXPECT_EQ(s.rejection.message, std::nullopt);
    EXPECT_FALSE(s.rejection.error.has_value());
}
void expectTrue(const Settlement& s)
{
    ASSERT_TRUE(s.resolved) << "rejected with " << s.rejection.code.value_or("(no code)");
    EXPECT_EQ(s.value, host::Value(true));
}

class GamepadVibrationTest : public GamepadModuleTest {
protected:
    std::unique_ptr<VirtualGamepad> connectPad(const std::string& name, bool rumble = true)
    {
        auto pad = std::make_unique<VirtualGamepad>(VirtualGamepad::Options{.name = name, .rumble = rumble});
        EXPECT_TRUE(m_channel->waitForConnectOf(host::Value(name))) << name << " never connected";
        return pad;
    }
    // One period of a loop: once the pad has felt the pattern's strong part
    // and left it, the clock moves `period` on, and the restart is felt as a
    // new rise to full.
    template<typename Level>
    void oneLoop(VirtualGamepad& pad, Level level, double period)
    {
        auto rises = risesToFull(pad, level).size();
        ASSERT_TRUE(pad.waitForRumble([&](auto& r) { return risesToFull(r, level).size() >= rises && !r.empty() && level(r.back()) != kFull; }));
        m_clock->advance(HostClock::durationOf(period));
        EXPECT_TRUE(pad.waitForRumble([&](auto& r) { return risesToFull(r, level).size() > rises; }))
            << "no restart after a period";
    }
    std::optional<HostClock::Duration> nextRestartIn()
    {
        auto next = m_clock->nextWakeUp();
        if (!next)
            return std::nullopt;
        return *next - m_clock->now();
    }
    // The failures of every engine made from now on for the named pad.
    std::shared_ptr<HapticFaults> faultsOf(const std::string& name)
    {
        auto faults = std::make_shared<HapticFaults>();
        for (const auto& controller : GCController::controllers())
            if (controller->vendorName() == name && controller->haptics())
                controller->haptics()->setEngineOptions({.faults = faults});
        return faults;
    }
};

} // namespace

TEST_F(GamepadVibrationTest, ConnectAndDisconnectReachTheScriptAndNameTheCurrentController)
{
    EXPECT_EQ(currentName(), host::Array({"null"}));
    listen();
    auto pad = connectPad("Event Pad");
    EXPECT_EQ(m_channel->named("controllerDidConnect").back().body, host::Value({{"controllerName", "Event Pad"}}));
    EXPECT_EQ(m_channel->events().back().module, "GamepadVibration");
    EXPECT_EQ(currentName(), host::Array({"Event Pad"}));

    pad->detach();
    ASSERT_TRUE(m_channel->waitForCount("controllerDidDisconnect", 1));
    // An empty list, not a map and not null.
    EXPECT_EQ(m_channel->named("controllerDidDisconnect").back().body, host::Array());
    EXPECT_EQ(currentName(), host::Array({"null"}));
}

TEST_F(GamepadVibrationTest, AControllerWithoutAVendorNameIsNullInTheEventAndTheTextNullByName)
{
    listen();
    VirtualGamepad pad({.name = std::nullopt});
    ASSERT_TRUE(m_channel->waitForConnectOf(nullptr));
    EXPECT_EQ(m_channel->named("controllerDidConnect").back().body, host::Value({{"controllerName", nullptr}}));
    EXPECT_EQ(currentName(), host::Array({"null"}));
}

TEST_F(GamepadVibrationTest, NotificationsWithoutAControllerChangeNothing)
{
    listen();
    auto pad = connectPad("Kept Pad");
    auto before = m_channel->events().size();
    auto& center = NSNotificationCenter::defaultCenter();
    center.postNotificationName(GCControllerDidConnectNotification, nullptr);
    center.postNotificationName(GCControllerDidConnectNotification, std::make_shared<NSObject>());
    // Asked after the notifications, on the queue they were posted to.
    EXPECT_EQ(currentName(), host::Array({"Kept Pad"}));
    EXPECT_EQ(m_channel->events().size(), before);
    expectTrue(vibrateInLoop(dullLoop()));
}

TEST_F(GamepadVibrationTest, ObserversAreRegisteredOnceWhoeverStartsObserving)
{
    listen();                                             // the host's hook
    onQueue([&] { m_module->startObserving(); });         // the script, twice
    onQueue([&] { m_module->startObserving(); });
    NSNotificationCenter::defaultCenter().postNotificationName(
        GCControllerDidConnectNotification, std::make_shared<GCController>("Once", nullptr));
    onQueue([] {}); // the handlers run on the method queue
    EXPECT_EQ(m_channel->named("controllerDidConnect").size(), 1u);
}

TEST_F(GamepadVibrationTest, TheObservationDisabledInitialiserSendsEventsWithoutListeners)
{
    makeModule(std::make_shared<GamepadVibration>(host::EventEmitter::ObservationDisabled{}));
    onQueue([&] { m_module->startObserving(); });
    auto pad = connectPad("Quiet Pad");
    EXPECT_EQ(currentName(), host::Array({"Quiet Pad"}));
}

TEST_F(GamepadVibrationTest, ALoopRestartsThePatternEveryDurationUntilStopped)
{
    listen();
    auto pad = connectPad("Loop Pad");
    const auto period = HostClock::durationOf(kLoopDuration);
    expectTrue(vibrateInLoop(dullLoop()));
    EXPECT_TRUE(looping());
    EXPECT_EQ(nextRestartIn(), period);
    ASSERT_TRUE(pad->waitForRumble([](auto& r) { return risesToFull(r, lowMotor).size() == 1 && r.back().low != kFull; }));

    // Not a moment early.
    m_clock->advance(period - 1ms);
    EXPECT_EQ(nextRestartIn(), 1ms);
    m_clock->advance(1ms);
    EXPECT_EQ(nextRestartIn(), period);
    ASSERT_TRUE(pad->waitForRumble([](auto& r) { return risesToFull(r, lowMotor).size() == 2; }));
    for (int i = 0; i < 3; ++i)
        oneLoop(*pad, lowMotor, kLoopDuration);
    EXPECT_EQ(risesToFull(*pad, lowMotor).size(), 5u);

    expectTrue(stopVibration());
    EXPECT_FALSE(looping());
    EXPECT_EQ(m_clock->nextWakeUp(), std::nullopt) << "a stopped loop keeps its timer armed";
    ASSERT_TRUE(pad->waitForRumble([](auto& r) { return r.back().low == 0 && r.back().high == 0; }));
    m_clock->advance(10 * period);
    EXPECT_EQ(risesToFull(*pad, lowMotor).size(), 5u) << "restarted after stop";
}

TEST_F(GamepadVibrationTest, StoppingTwiceAndLoopingAgainReuseTheEngine)
{
    listen();
    auto pad = connectPad("Again Pad");
    expectTrue(stopVibration()); // no engine yet
    expectTrue(vibrateInLoop(dullLoop()));
    expectTrue(stopVibration());
    expectTrue(stopVibration());
    auto count = risesToFull(*pad, lowMotor).size();
    expectTrue(vibrateInLoop(dullLoop()));
    ASSERT_TRUE(pad->waitForRumble([&](auto& r) { return risesToFull(r, lowMotor).size() > count; }));
    oneLoop(*pad, lowMotor, kLoopDuration);
}

TEST_F(GamepadVibrationTest, EachFailureRejectsWithItsCodeAloneAndLeavesNoLoop)
{
    struct Case {
        const char* label;
        bool pad = true;
        bool rumble = true;
        std::optional<HapticOperation> fault = std::nullopt;
        host::Value pattern = dullLoop();
        const char* code;
    };
    auto unknownType = dullLoop();
    unknownType.at("hapticEvents").at(0).at("eventType").at("rawValue") = "NoSuchEvent";
    const Case cases[] = {
        {.label = "no controller", .pad = false, .code = "Unable to create engine"},
        {.label = "a controller without motors", .rumble = false, .code = "Unable to create engine"},
        {.label = "no engine made", .fault = HapticOperation::EngineCreation, .code = "Unable to create engine"},
        {.label = "the engine does not start", .fault = HapticOperation::EngineStart, .code = "Unable to create engine"},
        {.label = "an empty dictionary", .pattern = host::Object(), .code = "Unable to create haptic pattern"},
        {.label = "a text", .pattern = "buzz", .code = "Unable to create haptic pattern"},
        {.label = "a number", .pattern = 3, .code = "Unable to create haptic pattern"},
        {.label = "a list", .pattern = host::Array({dullLoop()}), .code = "Unable to create haptic pattern"},
        {.label = "null", .pattern = nullptr, .code = "Unable to create haptic pattern"},
        {.label = "events not a list", .pattern = {{"hapticEvents", "x"}}, .code = "Unable to create haptic pattern"},
        {.label = "refused by the service", .pattern = unknownType, .code = "Unable to create haptic pattern"},
        {.label = "no player made", .fault = HapticOperation::PlayerCreation, .code = "Unable to create player"},
        {.label = "the player does not start", .fault = HapticOperation::PlayerStart, .code = "Unable to start player"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        makeModule(std::make_shared<GamepadVibration>());
        listen();
        std::unique_ptr<VirtualGamepad> pad;
        const std::string name = std::string("Failing Pad ") + c.label;
        if (c.pad)
            pad = connectPad(name, c.rumble);
        if (c.fault)
            faultsOf(name)->arm(*c.fault);
        expectRejected(vibrateInLoop(c.pattern), c.code);
        EXPECT_EQ(m_clock->nextWakeUp(), std::nullopt);
        EXPECT_FALSE(looping());
        pad.reset();
        RunLoop::main().runUntilCondition([] { return GCController::controllers().empty(); }, 10s);
    }
}

TEST_F(GamepadVibrationTest, AFailingEngineStopRejectsWithItsCodeAlone)
{
    listen();
    auto pad = connectPad("Stop Pad");
    auto faults = faultsOf("Stop Pad");
    expectTrue(vibrateInLoop(dullLoop()));
    faults->arm(HapticOperation::EngineStop);
    expectRejected(stopVibration(), "Unable to stop engine");
    // The loop was stopped before the engine was asked to stop.
    EXPECT_FALSE(looping());
}

TEST_F(GamepadVibrationTest, AFailedRequestStillStopsTheEarlierLoop)
{
    listen();
    auto pad = connectPad("Earlier Pad");
    expectTrue(vibrateInLoop(dullLoop()));
    expectRejected(vibrateInLoop(host::Object()), "Unable to create haptic pattern");
    EXPECT_FALSE(looping());

    expectTrue(vibrateInLoop(dullLoop()));
    pad->detach();
    ASSERT_TRUE(m_channel->waitForCount("controllerDidDisconnect", 1));
    expectRejected(vibrateInLoop(dullLoop()), "Unable to create engine");
    EXPECT_FALSE(looping());
}

// A loop stopped or replaced before its timer first fires never restarts.
TEST_F(GamepadVibrationTest, ASupersededLoopNeverRestarts)
{
    listen();
    auto pad = connectPad("Pending Pad");

    // Replaced: loop A (sharp: high motor) is followed at once by loop B (dull: low motor).
    expectTrue(vibrateInLoop(patternOf({{1, 1, 0, 0.05}}), /*pumpMain=*/false));
    m_clock->advance(10ms);
    expectTrue(vibrateInLoop(patternOf({{1, 0, 0, 0.05}, {0.2, 0, 0.05, 0.05}}), /*pumpMain=*/false));
    // A's restart would have been due at 50 ms; B's is at 10 + 100 ms.
    EXPECT_EQ(nextRestartIn(), 100ms);
    ASSERT_TRUE(pad->waitForRumble([](auto& r) { return !risesToFull(r, lowMotor).empty(); }));
    for (int i = 0; i < 4; ++i)
        oneLoop(*pad, lowMotor, 0.1);
    // Loop A may be cancelled before its first rumble lands; it never plays twice.
    EXPECT_LE(risesToFull(*pad, highMotor).size(), 1u) << "the replaced loop restarted";

    // Stopped: no tick of it restarts anything.
    expectTrue(vibrateInLoop(patternOf({{1, 1, 0, 0.05}}), /*pumpMain=*/false));
    EXPECT_TRUE(looping());
    expectTrue(stopVibration(/*pumpMain=*/false));
    EXPECT_EQ(m_clock->nextWakeUp(), std::nullopt);
    m_clock->advance(300ms);
    EXPECT_FALSE(looping());
}

TEST_F(GamepadVibrationTest, StopAfterADisconnectStopsTheRunningLoop)
{
    listen();
    auto pad = connectPad("Leaving Pad");
    // A long pattern: its first restart would come only after two seconds.
    expectTrue(vibrateInLoop(patternOf({{1, 0, 0, 2.0}})));
    m_clock->advance(20ms);
    ASSERT_TRUE(looping());
    pad->detach();
    ASSERT_TRUE(m_channel->waitForCount("controllerDidDisconnect", 1));
    expectTrue(stopVibration());
    EXPECT_FALSE(looping());
}

TEST_F(GamepadVibrationTest, APatternWithoutPositiveDurationPlaysOnceWithoutATimer)
{
    listen();
    auto pad = connectPad("Once Pad");
    struct Case {
        const char* label;
        host::Value pattern;
        bool loops;
    };
    host::Value tap = {{"hapticEvents",
                        {{{"eventType", {{"rawValue", "HapticTransient"}}}, {"parameters", host::Array()},
                          {"relativeTime", 0}, {"duration", 0}}}}};
    const Case cases[] = {
        {"no events: duration 0", {{"hapticEvents", host::Array()}}, false},
        {"one zero-length continuous event", patternOf({{1, 0, 0, 0}}), false},
        {"a tap lasts its tap length", tap, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expectTrue(vibrateInLoop(c.pattern));
        EXPECT_EQ(looping(), c.loops);
        EXPECT_EQ(m_clock->nextWakeUp().has_value(), c.loops);
        expectTrue(stopVibration());
    }
}

// Two pads, told apart by their records: a loop keeps playing on the pad it
// was started on when another becomes current, until a call ends it.
TEST_F(GamepadVibrationTest, ALoopOutlivesANewCurrentControllerUntilTheNextLoopMovesToIt)
{
    listen();
    auto first = connectPad("First Pad");
    expectTrue(vibrateInLoop(dullLoop()));
    ASSERT_TRUE(first->waitForRumble([](auto& r) { return !risesToFull(r, lowMotor).empty(); }));
    oneLoop(*first, lowMotor, kLoopDuration);

    auto second = connectPad("Second Pad");
    EXPECT_EQ(currentName(), host::Array({"Second Pad"}));
    // The loop goes on on the first pad.
    for (int i = 0; i < 3; ++i)
        oneLoop(*first, lowMotor, kLoopDuration);
    EXPECT_TRUE(looping());
    EXPECT_TRUE(second->rumbleRecord().empty());

    // The next loop ends the first one and is felt on the current controller only.
    expectTrue(vibrateInLoop(patternOf({{1, 1, 0, 0.05}, {0.2, 1, 0.05, 0.05}})));
    ASSERT_TRUE(second->waitForRumble([](auto& r) { return !risesToFull(r, highMotor).empty(); }));
    ASSERT_TRUE(first->waitForRumble([](auto& r) { return r.back().low == 0 && r.back().high == 0; }));
    auto firstCount = first->rumbleRecord().size();
    for (int i = 0; i < 2; ++i)
        oneLoop(*second, highMotor, 0.1);
    EXPECT_EQ(first->rumbleRecord().size(), firstCount) << "the earlier controller was driven";
    EXPECT_TRUE(risesToFull(*first, highMotor).empty());
}

TEST_F(GamepadVibrationTest, StopEndsALoopOnAControllerNoLongerCurrent)
{
    listen();
    auto first = connectPad("Stopped First Pad");
    expectTrue(vibrateInLoop(dullLoop()));
    auto second = connectPad("Stopped Second Pad");
    ASSERT_TRUE(looping());
    // No engine for the current controller yet: the stop still ends the loop.
    expectTrue(stopVibration());
    EXPECT_FALSE(looping());
    ASSERT_TRUE(first->waitForRumble([](auto& r) { return r.back().low == 0 && r.back().high == 0; }));
    EXPECT_EQ(m_clock->nextWakeUp(), std::nullopt);
    auto count = risesToFull(*first, lowMotor).size();
    m_clock->advance(300ms);
    EXPECT_EQ(risesToFull(*first, lowMotor).size(), count) << "restarted after stop";
    EXPECT_TRUE(second->rumbleRecord().empty());
}

// The loop's own controller leaving ends the loop by itself, whether that
// controller is still the current one or not.
TEST_F(GamepadVibrationTest, ALoopEndsItselfWhenItsOwnControllerLeaves)
{
    for (bool stillCurrent : {true, false}) {
        SCOPED_TRACE(stillCurrent ? "still current" : "no longer current");
        makeModule(std::make_shared<GamepadVibration>());
        listen();
        auto own = connectPad(stillCurrent ? "Own Pad A" : "Own Pad B");
        expectTrue(vibrateInLoop(dullLoop()));
        std::unique_ptr<VirtualGamepad> other;
        if (!stillCurrent)
            other = connectPad("Other Pad");
        own->detach();
        ASSERT_TRUE(m_channel->waitForCount("controllerDidDisconnect", 1));
        // The next restart fails and ends the loop.
        EXPECT_TRUE(looping());
        m_clock->advance(HostClock::durationOf(kLoopDuration));
        EXPECT_FALSE(looping());
        EXPECT_EQ(m_clock->nextWakeUp(), std::nullopt);
        EXPECT_EQ(currentName(), host::Array({stillCurrent ? "null" : "Other Pad"}));
        if (other) {
            // The current controller and its (new) engine are untouched.
            expectTrue(vibrateInLoop(dullLoop()));
            ASSERT_TRUE(other->waitForRumble([](auto& r) { return !risesToFull(r, lowMotor).empty(); }));
            oneLoop(*other, lowMotor, kLoopDuration);
            expectTrue(stopVibration());
        } else {
            expectRejected(vibrateInLoop(dullLoop()), "Unable to create engine");
        }
        other.reset();
        RunLoop::main().runUntilCondition([] { return GCController::controllers().empty(); }, 10s);
    }
}
