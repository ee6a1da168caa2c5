// What a page's dropped file does: played on the device through the app's own
// conversion, or refused with one line saying why.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "HapticDevice.h"
#include "HapticRecordingOutput.h"
#include "PanelCommands.h"
#include "PanelReloads.h"
#include "RunLoop.h"
#include "ScriptHarness.h"
#include "Value.h"

using panel::PanelCommands;

TEST(PanelCommands, ADroppedPatternPlaysOnTheDeviceOrSaysWhyNot)
{
    auto felt = std::make_shared<HapticRecordingOutput>();
    HapticDevice::setOutput(felt);
    PanelCommands commands;
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        const char* says;
    };
    const Case cases[] = {
        {"tap.json",
         R"({"hapticEvents":[{"eventType":{"rawValue":"HapticTransient"},"relativeTime":0,"duration":0,
            "parameters":[{"parameterID":{"rawValue":"HapticIntensity"},"value":0.9}]}]})",
         true, "playing tap.json (1 events)"},
        {"buzz.ahap",
         R"({"Version":1,"Pattern":[{"Event":{"Time":0,"EventType":"HapticContinuous","EventDuration":0.05,
            "EventParameters":[{"ParameterID":"HapticIntensity","ParameterValue":0.5}]}},
            {"ParameterCurve":{"ParameterID":"HapticIntensityControl","Time":0,"ParameterCurveControlPoints":[]}}]})",
         true, "not carried: 1"},
        {"skips.json",
         R"({"hapticEvents":[{"eventType":{"rawValue":"HapticTransient"},"relativeTime":0,"duration":0,"parameters":[]},
            {"eventType":"HapticContinuous","relativeTime":0}]})",
         true, "skipped by the app's conversion: event 2"},
        // The names as plain strings: the app's conversion skips every event.
        {"plain.json", R"({"hapticEvents":[{"eventType":"HapticTransient","relativeTime":0}]})", false,
         "plain.json: nothing to play (event 1: "},
        {"bad.json", "{\"hapticEvents\": [", false, "bad.json: line 1"},
        {"empty.json", R"({"hapticEvents":[]})", false, "empty.json: nothing to play"},
        {"list.json", "[1,2]", false, "list.json: nothing to play"},
        {"broken.ahap", R"({"Pattern":[{"Event":{"EventType":"HapticTransient"}}]})", false, "broken.ahap: Pattern[0].Event.Time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto played = commands.play(c.name, c.text);
        EXPECT_EQ(played.ok, c.ok) << played.message;
        EXPECT_NE(played.message.find(c.says), std::string::npos) << played.message;
    }
    // Felt on the device: the tap's start at the asked intensity.
    EXPECT_TRUE(felt->waitFor([](const auto& changes) {
        return std::any_of(changes.begin(), changes.end(), [](const HapticChange& h) {
            return h.kind == HapticChange::Kind::Start && h.eventType == "HapticTransient" && h.intensity == 0.9f;
        });
    }));
    HapticDevice::setOutput(nullptr);
}

TEST(PanelCommands, RequestsWithoutWhatTheyNeedAreRefused)
{
    PanelCommands commands;
    struct Case {
        const char* request;
        const char* says;
    };
    const Case cases[] = {
        {R"({"id":1})", "the request has no \"op\""},
        {R"({"op":"fly"})", "unknown request \"fly\""},
        {R"({"op":"play","name":"x.json"})", "play: the request has no file text"},
        {R"({"op":"detach"})", "detach: the request names no controller number"},
        {R"({"op":"detach","controller":"1"})", "detach: the request names no controller number"},
        {R"({"op":"openURL"})", "openURL: the request has no URL"},
        {R"({"op":"openURL","url":"not a url"})", "openURL: "},
        {R"({"op":"attach","name":""})", "attach: a controller's name is 1 to 100 characters"},
        {R"({"op":"reload"})", "reload: this app cannot reload its script"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        bool answered = false;
        commands.handle(boost::json::parse(c.request), [&](bool ok, std::string message) {
            answered = true;
            EXPECT_FALSE(ok);
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        });
        EXPECT_TRUE(answered);
    }
}

// Reloads asked for while one waits for the main thread join it: one reload,
// every asker told its outcome; one asked after that is a reload of its own.
TEST(PanelReloads, AsksWhileOneWaitsJoinIt)
{
    std::vector<std::function<void()>> mainThread;
    int reloads = 0;
    panel::PanelReloads reloadsOf([&](std::function<void()> task) { mainThread.push_back(std::move(task)); },
                                  [&](panel::PanelReloads::Answer answer) {
                                      ++reloads;
                                      answer(true, "reloaded x in 1.0 ms (the panel)");
                                  });
    std::vector<std::string> told;
    auto reply = [&](bool ok, std::string line) { told.push_back((ok ? "ok: " : "failed: ") + line); };
    reloadsOf.ask(reply);
    reloadsOf.ask(reply);
    reloadsOf.ask(reply);
    ASSERT_EQ(mainThread.size(), 1u);
    mainThread[0]();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(told, std::vector<std::string>(3, "ok: reloaded x in 1.0 ms (the panel)"));

    reloadsOf.ask(reply);
    ASSERT_EQ(mainThread.size(), 2u);
    mainThread[1]();
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(told.size(), 4u);
}

// Pages that click Reload at once, some of them once the first reload has
// begun, against a real script host: the late ones make a second reload,
// which overtakes the first before its bundle has loaded. Each page is
// answered exactly once, with the outcome of the reload it joined.
TEST(PanelReloads, EveryPageIsAnsweredOnceAlsoWhenANewerReloadOvertakesItsOwn)
{
    testsupport::ScriptHarness harness;
    std::vector<std::function<void()>> mainThread; // run by the test, in turn
    int reloads = 0;
    panel::PanelReloads reloadsOf([&](std::function<void()> task) { mainThread.push_back(std::move(task)); },
                                  [&](panel::PanelReloads::Answer answer) {
                                      ++reloads;
                                      harness.host().reload([answer](const scripthost::ScriptHost::ReloadOutcome& o) {
                                          answer(o.loaded, o.loaded ? "reloaded" : o.overtaken ? "overtaken" : "failed");
                                      });
                                  });
    std::mutex mutex;
    std::map<int, std::vector<std::string>> told;
    auto page = [&](int n) {
        return [&, n](bool, std::string line) {
            std::lock_guard lock(mutex);
            told[n].push_back(std::move(line));
        };
    };
    auto answered = [&] {
        std::lock_guard lock(mutex);
        return told.size();
    };
    reloadsOf.ask(page(0));
    reloadsOf.ask(page(1));
    ASSERT_EQ(mainThread.size(), 1u);
    mainThread[0]();
    std::vector<std::thread> pages;
    for (int n = 2; n < 4; ++n)
        pages.emplace_back([&, n] { reloadsOf.ask(page(n)); });
    for (auto& each : pages)
        each.join();
    ASSERT_EQ(mainThread.size(), 2u);
    mainThread[1]();
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return answered() == 4; }, std::chrono::seconds(20)));
    // Nothing more comes once the host has settled.
    auto r = harness.eval("1 + 1");
    EXPECT_EQ(r.value, 2) << r.text;
    EXPECT_EQ(reloads, 2);
    std::lock_guard lock(mutex);
    const std::map<int, std::vector<std::string>> expected = {
        {0, {"overtaken"}}, {1, {"overtaken"}}, {2, {"reloaded"}}, {3, {"reloaded"}}};
    EXPECT_EQ(told, expected);
}
