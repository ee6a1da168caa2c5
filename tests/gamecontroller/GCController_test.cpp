// The GameController layer on SDL virtual gamepads: hotplug notifications,
// names, haptics presence, and rumble felt through a controller's engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "CHHapticEngine.h"
#include "CHHapticPattern.h"
#include "ControllerWatcher.h"
#include "GCController.h"
#include "GCDeviceHaptics.h"
#include "RunLoop.h"
#include "VirtualGamepad.h"

using namespace std::chrono_literals;
using testsupport::ControllerWatcher;

namespace {

// Compares pointers, so another object for the same device would not count as contained.
bool contains(const std::vector<std::shared_ptr<GCController>>& list, const std::shared_ptr<GCController>& c)
{
    return std::find(list.begin(), list.end(), c) != list.end();
}

// One continuous event from time 0, lasting `duration` seconds. A pattern that can't be built
// fails the test with the error's text, but the function still returns, and then the result is
// null.
std::shared_ptr<CHHapticPattern> continuousPattern(float intensity, float sharpness, double duration)
{
    NSError error;
    auto pattern = CHHapticPattern::initWithEvents(
        {CHHapticEvent(kCHHapticEventTypeHapticContinuous,
                       {{kCHHapticEventParameterIDHapticIntensity, intensity},
                        {kCHHapticEventParameterIDHapticSharpness, sharpness}},
                       0, duration)},
        {}, &error);
    EXPECT_TRUE(pattern) << error.localizedDescription();
    return pattern;
}

// Index of the first sample at or after `from` matching `pred`, or npos.
template<typename Pred>
size_t findSample(const std::vector<VirtualGamepad::RumbleSample>& r, size_t from, Pred pred)
{
    // A `from` of npos is past any size, so the loop is skipped and npos comes back; a search can
    // therefore start from the result of one that found nothing.
    for (size_t i = from; i < r.size(); ++i)
        if (pred(r[i]))
            return i;
    return std::string::npos;
}
bool isSilent(const VirtualGamepad::RumbleSample& s) { return s.low == 0 && s.high == 0; }

} // namespace

TEST(GCController, ConnectAndDisconnectArePostedFromTheLayersThreadWithTheController)
{
    // The watcher comes before the pad because it records only what is posted after its observers
    // are added; the other way round, the connect could be missed.
    ControllerWatcher watcher;
    VirtualGamepad pad({.name = "Hotplug Pad"});
    ASSERT_TRUE(pad.attached());

    auto controller = watcher.waitForConnect("Hotplug Pad");
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->haptics());
    EXPECT_TRUE(contains(GCController::controllers(), controller));

    pad.detach();
    ASSERT_TRUE(watcher.waitForDisconnect(controller));
    EXPECT_FALSE(contains(GCController::controllers(), controller));

    // A copy taken once: both iterators below must point into the same vector for their comparison
    // to mean order of arrival.
    auto seen = watcher.seen();
    for (auto& s : seen) {
        EXPECT_NE(s.thread, std::this_thread::get_id()) << "posted on the main thread";
        EXPECT_TRUE(s.controller) << "posted without a controller";
    }
    // The connect comes before the disconnect of the same controller.
    auto connect = std::find_if(seen.begin(), seen.end(), [&](auto& s) { return s.connected && s.controller == controller; });
    // Had either search failed it would give end(). A missing connect then fails the comparison,
    // as end() is not less than any position, and a missing disconnect was already ruled out by
    // the wait above.
    auto disconnect = std::find_if(seen.begin(), seen.end(), [&](auto& s) { return !s.connected && s.controller == controller; });
    EXPECT_LT(connect, disconnect);
}

TEST(GCController, NameAndHapticsFollowTheDevice)
{
    struct Case {
        const char* label;
        const char* deviceName; // null: the device gives none
        bool rumble;
        // Serves both as the expected name and as the key to wait for: in the nameless case the
        // watcher looks for a controller whose vendor name is nullopt.
        std::optional<std::string> vendorName;
        bool hasHaptics;
    };
    static const Case cases[] = {
        {"named, with motors", "Named Pad", true, "Named Pad", true},
        {"named, without motors", "Still Pad", false, "Still Pad", false},
        {"without a name", nullptr, true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ControllerWatcher watcher;
        VirtualGamepad::Options options;
        // A std::string can't be built from a null pointer, so the null name is turned into
        // nullopt first.
        options.name = c.deviceName ? std::optional<std::string>(c.deviceName) : std::nullopt;
        options.rumble = c.rumble;
        VirtualGamepad pad(options);
        auto controller = watcher.waitForConnect(c.vendorName);
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->vendorName(), c.vendorName);
        EXPECT_EQ(controller->haptics() != nullptr, c.hasHaptics);
        pad.detach();
        // Also a controller without motors is seen to leave.
        EXPECT_TRUE(watcher.waitForDisconnect(controller));
    }
}

// A new object and a new number: the number names the connection in trace
// lines, so it is never reused.
TEST(GCController, ReconnectingGivesANewControllerWithTheNextNumber)
{
    ControllerWatcher watcher;
    // Declared outside the block so that the old object stays alive. Its address then can't be
    // reused for the second controller, which would make the inequality below fail by chance.
    std::shared_ptr<GCController> first;
    {
        VirtualGamepad pad({.name = "Again Pad"});
        first = watcher.waitForConnect("Again Pad");
        ASSERT_TRUE(first);
    }
    ASSERT_TRUE(watcher.waitForDisconnect(first));
    // The first watcher still holds the earlier "Again Pad" connect and would return that
    // controller at once, so the second connect needs a watcher with an empty record.
    ControllerWatcher second;
    VirtualGamepad pad({.name = "Again Pad"});
    auto again = second.waitForConnect("Again Pad");
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_GE(first->number(), 1);
    // Exactly one more, so this holds only if no other controller connects between the two pads.
    EXPECT_EQ(again->number(), first->number() + 1);
}

TEST(GCDeviceHaptics, OnlyTheDefaultLocalityMakesAnEngine)
{
    ControllerWatcher watcher;
    VirtualGamepad pad({.name = "Locality Pad"});
    auto controller = watcher.waitForConnect("Locality Pad");
    ASSERT_TRUE(controller && controller->haptics());
    EXPECT_TRUE(controller->haptics()->createEngineWithLocality(GCHapticsLocalityDefault));
    // Another locality gives a null engine even though the controller does have haptics.
    EXPECT_FALSE(controller->haptics()->createEngineWithLocality("LeftHandle"));
}

// A continuous event outlasts SDL's own rumble duration several times: the
// motors must run without a gap for the whole event, then fall silent.
TEST(GCDeviceHaptics, AContinuousEventIsHeldForItsWholeDurationThenSilenced)
{
    ControllerWatcher watcher;
    VirtualGamepad pad({.name = "Rumble Pad"});
    auto controller = watcher.waitForConnect("Rumble Pad");
    ASSERT_TRUE(controller && controller->haptics());
    auto engine = controller->haptics()->createEngineWithLocality(GCHapticsLocalityDefault);
    ASSERT_TRUE(engine);
    NSError error;
    ASSERT_TRUE(engine->startAndReturnError(&error)) << error.localizedDescription();

    const double duration = 0.8; // more than three SDL rumble leases
    auto player = engine->createPlayerWithPattern(continuousPattern(1.0f, 0.0f, duration), &error);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->startAtTime(0, &error));

    // Waits for a silence that follows some rumble. Silent samples recorded before the motors
    // start don't count, as the second search begins at the first sample that is not silent.
    ASSERT_TRUE(pad.waitForRumble([](auto& r) {
        auto on = findSample(r, 0, [](auto& s) { return !isSilent(s); });
        return on != std::string::npos && findSample(r, on, isSilent) != std::string::npos;
    }));
    auto record = pad.rumbleRecord();
    auto on = findSample(record, 0, [](auto& s) { return !isSilent(s); });
    // The first silence after the start, so any gap shows up here: motors lapsing 250 ms in would
    // put `off` there, and the 700 ms check below would fail.
    auto off = findSample(record, on, isSilent);
    // Dull and strong: the heavy motor only.
    EXPECT_EQ(record[on].low, 0xFFFF);
    EXPECT_EQ(record[on].high, 0);
    for (size_t i = on; i < off; ++i)
        EXPECT_EQ(record[i].low, 0xFFFF) << "level changed mid-event";
    // No lapse: the silence comes at the event's end, not at SDL's lease end.
    EXPECT_GE(record[off].time - record[on].time, 700ms);
    // The lower bound leaves 100 ms of slack under the 0.8 s event. The upper one is loose on
    // purpose of timing noise on a busy machine and only shows that the motors do stop.
    EXPECT_LT(record[off].time - record[on].time, 5s);
}

TEST(GCDeviceHaptics, ATransientIsAShortPulse)
{
    ControllerWatcher watcher;
    VirtualGamepad pad({.name = "Tap Pad"});
    auto controller = watcher.waitForConnect("Tap Pad");
    ASSERT_TRUE(controller && controller->haptics());
    auto engine = controller->haptics()->createEngineWithLocality(GCHapticsLocalityDefault);
    ASSERT_TRUE(engine && engine->startAndReturnError(nullptr));
    auto pattern = CHHapticPattern::initWithEvents(
        {CHHapticEvent(kCHHapticEventTypeHapticTransient,
                       {{kCHHapticEventParameterIDHapticIntensity, 0.5f}, {kCHHapticEventParameterIDHapticSharpness, 1.0f}},
                       0, 0)},
        {}, nullptr);
    ASSERT_TRUE(pattern);
    auto player = engine->createPlayerWithPattern(pattern, nullptr);
    ASSERT_TRUE(player && player->startAtTime(0, nullptr));

    // Requiring two samples with the last one silent also makes the reads of record[0] and
    // record[1] below valid.
    ASSERT_TRUE(pad.waitForRumble([](auto& r) { return r.size() >= 2 && isSilent(r.back()); }));
    auto record = pad.rumbleRecord();
    // Sharp and half strong: the light motor only, at half.
    EXPECT_EQ(record[0].low, 0);
    // Half of 0xFFFF is 32767.5, so the level may come out as 32767 or 32768; the tolerance of 1
    // accepts both.
    EXPECT_NEAR(record[0].high, 0x7FFF, 1);
    // The event was given a duration of 0, so the length of the pulse is set by the layer and not
    // by the pattern.
    EXPECT_LT(record[1].time - record[0].time, 1s);
}

TEST(GCDeviceHaptics, AnEngineOfADisconnectedControllerStopsAndSaysWhy)
{
    ControllerWatcher watcher;
    VirtualGamepad pad({.name = "Gone Pad"});
    auto controller = watcher.waitForConnect("Gone Pad");
    ASSERT_TRUE(controller && controller->haptics());
    // The engine is made while the controller is still connected and started only after it has
    // left, so the stop must come from the missing device.
    auto engine = controller->haptics()->createEngineWithLocality(GCHapticsLocalityDefault);
    std::promise<CHHapticEngineStoppedReason> stopped;
    // set_value throws if called a second time, so the handler is expected to run once.
    engine->setStoppedHandler([&](CHHapticEngineStoppedReason reason) { stopped.set_value(reason); });
    pad.detach();
    ASSERT_TRUE(watcher.waitForDisconnect(controller));

    // Starting the engine and the player still succeeds without the device; the disconnect is
    // reported through the stopped handler, not as a failed call.
    ASSERT_TRUE(engine && engine->startAndReturnError(nullptr));
    auto player = engine->createPlayerWithPattern(continuousPattern(1, 1, 0.05), nullptr);
    ASSERT_TRUE(player && player->startAtTime(0, nullptr));
    auto reason = stopped.get_future();
    // The bounded wait comes before get(), which would block forever if the handler never ran.
    ASSERT_EQ(reason.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reason.get(), CHHapticEngineStoppedReason::GameControllerDisconnect);
    EXPECT_FALSE(engine->isRunning());
    // The pad was detached before the player started, so not even a silencing sample may reach it.
    EXPECT_TRUE(pad.rumbleRecord().empty());
}
