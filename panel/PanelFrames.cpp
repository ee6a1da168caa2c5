/*
 * Turns panel state into JSON texts, one builder for each frame type, keeping nothing between
 * calls. The hello, batch and status frames are stamped with the time they are built, on the same
 * steady clock as the changes, so a page can place a change relative to "now".
 */
#include "PanelFrames.h"

#include <cmath>
#include <cstdio>

#include "PlotLayout.h"

namespace panel {

namespace {

double now()
{
    return steadyMs(std::chrono::steady_clock::now());
}

// Maps each channel from 0..1 to two hex digits, rounding to nearest: 0.5 gives 127.5, then 128,
// written 80. Seven characters and the terminator fill the buffer exactly; a channel outside the
// range can need more digits, which snprintf cuts off.
host::Value color(PlotColor c)
{
    auto byte = [](double v) { return static_cast<int>(std::lround(v * 255)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
    return host::Value(text);
}

// Three decimals, as the trace lines write them.
double rounded(double v)
{
    // JSON has no infinity or NaN, so those become 0. Otherwise 0.12345 scales to 123.45, rounds
    // to 123 and is sent as 0.123.
    return std::isfinite(v) ? std::round(v * 1000) / 1000 : 0;
}

} // namespace

// The steady clock's zero point is arbitrary, so the result only means something next to other
// times from the same clock.
double steadyMs(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

std::string helloFrame(double windowSeconds)
{
    // The haptics tool's colours: one definition for the pictures and the page.
    host::Object colors{
        {"background", color(kBackground)},   {"grid", color(kGrid)},
        {"intensity", color(kIntensityBand)}, {"intensityEdge", color(kBandEdge)},
        {"sharpness", color(kSharpnessBand)}, {"sharpnessEdge", color(kSharpnessMark)},
        {"tap", color(kTapSpike)},            {"audio", color(kAudioBand)},
        {"heavy", color(kHeavyMotor)},        {"heavyEdge", color(kHeavyEdge)},
        {"light", color(kLightMotor)},        {"lightEdge", color(kLightEdge)},
        {"axis", color(kAxis)},
    };
    return host::toJSONText(host::Object{{"type", "hello"}, {"now", now()}, {"colors", std::move(colors)},
                                         {"windowSeconds", windowSeconds}});
}

std::string batchFrame(const std::vector<FeedChange>& changes, const std::vector<std::string>& names,
                       const std::vector<FeedLine>& lines, std::uint64_t dropped)
{
    host::Array list;
    list.reserve(changes.size());
    for (const auto& c : changes) {
        // Values are known by position alone, so their order must match what the page reads. The
        // at() calls throw for a number beyond the table, so the caller must have entered the
        // batch's new names first. Null motor levels tell an output without motors from one whose
        // motors are at 0.
        list.push_back(host::Array{
            host::Value(names.at(c.source)), rounded(steadyMs(c.time)), c.start ? 1 : 0, c.eventId,
            host::Value(names.at(c.type)), rounded(c.intensity), rounded(c.sharpness), rounded(c.duration),
            c.hasMotors ? host::Value(rounded(c.heavy)) : host::Value(nullptr),
            c.hasMotors ? host::Value(rounded(c.light)) : host::Value(nullptr)});
    }
    host::Array text;
    for (const auto& l : lines)
        text.push_back(host::Array{host::Value(l.level), host::Value(l.text)});
    return host::toJSONText(host::Object{{"type", "batch"}, {"now", now()}, {"changes", std::move(list)},
                                         {"lines", std::move(text)}, {"dropped", dropped}});
}

std::string statusFrame(const PanelStatus& s)
{
    host::Object configuration;
    for (const auto& [key, value] : s.configuration)
        configuration[key] = value;
    host::Array controllers;
    for (const auto& c : s.controllers)
        controllers.push_back(host::Object{{"number", c.number}, {"name", c.name}, {"virtual", c.isVirtual}});
    return host::toJSONText(host::Object{
        {"type", "status"},
        {"now", now()},
        {"launchScreen", s.launchScreenHidden ? "hidden" : "shown"},
        {"storefront", s.storefront ? host::Value(*s.storefront) : host::Value(nullptr)},
        {"configuration", std::move(configuration)},
        {"controllers", std::move(controllers)},
        {"pages", s.pages},
    });
}

// The id goes back just as it was given, so that a page with several requests open can match each
// answer.
std::string replyFrame(const host::Value& id, bool ok, const std::string& message)
{
    return host::toJSONText(host::Object{{"type", "reply"}, {"id", id}, {"ok", ok}, {"message", message}});
}

std::string droppedFrame(std::uint64_t count)
{
    return host::toJSONText(host::Object{{"type", "dropped"}, {"count", count}});
}

} // namespace panel
