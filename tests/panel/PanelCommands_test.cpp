// What a page's dropped file does: played on the device through the app's own
// conversion, or refused with one line saying why.
#include <gtest/gtest.h>

#include "HapticDevice.h"
#include "HapticRecordingOutput.h"
#include "PanelCommands.h"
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
