// Pictures checked where the layout says an event must show: the colour of
// the pixels inside and just outside each band and spike.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <unistd.h>

#include "PictureSurface.h"
#include "Plot.h"

namespace {

// Whether any pixel of the box x0...x1, y0...y1 shows `c`.
bool anyShows(const Surface& picture, double x0, double x1, double y0, double y1, PlotColor c)
{
    // Both ends count, unlike in firstShowing. Steps are whole pixels from x0 and y0, and at()
    // drops the fraction. The box must lie within the image, because at() indexes the pixel data
    // directly.
    for (double y = y0; y <= y1; ++y)
        for (double x = x0; x <= x1; ++x)
            if (shows(picture.at(x, y), c))
                return true;
    return false;
}

CHHapticEvent event(const char* type, double time, double duration, float intensity, float sharpness)
{
    return CHHapticEvent(type, {{"HapticIntensity", intensity}, {"HapticSharpness", sharpness}}, time, duration);
}

TEST(PatternPlot, BandsAndSpikesStandWhereTheirTimesAndValuesSay)
{
    const std::vector<CHHapticEvent> events = {
        event("HapticContinuous", 0.2, 0.4, 0.8f, 0.3f),
        event("HapticTransient", 0.83, 0, 1.0f, 0.6f),
        CHHapticEvent("HapticContinuous", {}, 1.0, 0.2), // defaults: intensity 1, sharpness 0.5
    };
    Surface picture(drawPattern(PatternPicture(events), "test"));
    PlotLayout l = patternLayout(PatternPicture(events));
    EXPECT_GE(l.duration, 1.2);
    EXPECT_LT(l.duration, 1.5);
    ASSERT_EQ(cairo_image_surface_get_width(picture.surface), l.width);

    // Probes stand inside a mark or a little past its edge, in time as in value: 0.17 and 0.63 s
    // are 0.03 s outside the first band, and 0.79 s is 0.04 s before the tap.
    const Probe probes[] = {
        {"inside the intensity band", 0.4, 0, 0.4, kIntensityBand},
        {"above the intensity band", 0.4, 0, 0.9, kBackground},
        {"before the band starts", 0.17, 0, 0.4, kBackground},
        {"after the band ends", 0.63, 0, 0.4, kBackground},
        {"inside the sharpness band", 0.4, 1, 0.15, kSharpnessBand},
        {"above the sharpness band", 0.4, 1, 0.45, kBackground},
        {"the tap's spike, low", 0.83, 0, 0.1, kTapSpike},
        {"the tap's spike, high", 0.83, 0, 0.9, kTapSpike},
        {"beside the spike", 0.79, 0, 0.5, kBackground},
        {"the tap's sharpness spike", 0.83, 1, 0.5, kTapSpike},
        {"above the tap's sharpness", 0.83, 1, 0.8, kBackground},
        {"a default intensity of 1", 1.1, 0, 0.95, kIntensityBand},
        {"a default sharpness of 0.5", 1.1, 1, 0.45, kSharpnessBand},
        {"above the default sharpness", 1.1, 1, 0.6, kBackground},
    };
    expectProbes(picture, l, probes);
}

std::string traceLine(const char* source, double ms, const char* kind, int event, const char* type, double intensity,
                      double sharpness, const std::string& rest = "")
{
    // `rest` follows the duration directly, so it brings its own leading space. Each line states a
    // duration of 0.500, whatever the event does, so a span that ends elsewhere took its end from
    // an end line.
    char line[256];
    std::snprintf(line, sizeof line, "haptics source=%s t=%.3f %s event=%d type=%s intensity=%.3f sharpness=%.3f duration=0.500%s\n",
                  source, ms, kind, event, type, intensity, sharpness, rest.c_str());
    return line;
}

// Two outputs, each a pair of lanes with its own scales: a device's events
// as bars of intensity above and sharpness below, one the trace never ended
// running to the right edge into an open arrow; a controller's motor levels
// as steps.
TEST(TracePlot, EachOutputIsAPairOfLanesAndEachPlayedEventABar)
{
    // Times are in milliseconds, and the picture counts from the first haptics line: 1000 is 0 s
    // and 1700 is 0.7 s. Both outputs use the ids 1 and 2, so an end line must find its start by
    // source as well as by id.
    const std::string text =
        "[uikit] launching\n" +
        traceLine("device", 1000, "start", 1, "HapticContinuous", 0.6, 0.2) +
        traceLine("controller1", 1050, "start", 1, "HapticContinuous", 0.8, 0.3, " heavy=0.800 light=0.300") +
        traceLine("device", 1100, "start", 2, "HapticTransient", 1.0, 1.0) +
        traceLine("device", 1125, "end", 2, "HapticTransient", 1.0, 1.0) +
        traceLine("controller1", 1200, "start", 2, "HapticTransient", 1, 1, " heavy=1.000 light=1.000") +
        traceLine("controller1", 1225, "end", 2, "HapticTransient", 1, 1, " heavy=0.800 light=0.300") +
        traceLine("controller1", 1450, "end", 1, "HapticContinuous", 0.8, 0.3, " heavy=0.000 light=0.000") +
        traceLine("device", 1500, "end", 1, "HapticContinuous", 0.6, 0.2) +
        traceLine("device", 1700, "start", 3, "HapticContinuous", 0.3, 0.9);
    Trace trace = readTrace(text);
    EXPECT_EQ(trace.otherLines, 1u);
    // Sources stand in the order they first appear, which gives the device lanes 0 and 1 and
    // controller1 lanes 2 and 3.
    ASSERT_EQ(trace.sources.size(), 2u);
    EXPECT_EQ(trace.sources[0].name, "device");
    EXPECT_FALSE(trace.sources[0].hasMotors());
    EXPECT_EQ(trace.sources[1].name, "controller1");
    // One level for each of controller1's four lines, starts and ends alike.
    EXPECT_EQ(trace.sources[1].heavy.size(), 4u);
    // Spans stand in the order of their start lines, so [0] is the device's first event and [4]
    // the one left open.
    ASSERT_EQ(trace.spans.size(), 5u);
    EXPECT_DOUBLE_EQ(trace.spans[0].end, 0.5);
    EXPECT_FALSE(trace.spans[0].open);
    EXPECT_TRUE(trace.spans[4].open); // no end line: not ended at its stated duration
    // The trace lasts to its latest line, at 1700 - 1000 ms; the open event's stated 0.5 s adds
    // nothing.
    EXPECT_NEAR(trace.duration, 0.7, 1e-9);
    EXPECT_TRUE(trace.hasOpenSpans);

    Surface picture(drawTrace(trace, "test"));
    PlotLayout l = traceLayout(trace);
    ASSERT_EQ(l.lanes, 4);
    ASSERT_EQ(cairo_image_surface_get_height(picture.surface), l.height());
    EXPECT_GT(l.duration, 0.7); // room to show the open event goes on
    // Taps are probed in the middle of their 25 ms: 0.1125 s for the device and 0.2125 s for the
    // controller, whose motors then both stand at 1. At 0.3 s the motors are back at the levels of
    // the event still playing, and from 0.45 s they are off.
    const Probe probes[] = {
        {"the device's intensity", 0.25, 0, 0.5, kIntensityBand},
        {"above its intensity", 0.25, 0, 0.7, kBackground},
        {"its sharpness, on its own scale", 0.25, 1, 0.15, kSharpnessBand},
        {"above its sharpness", 0.25, 1, 0.3, kBackground},
        {"between the events", 0.6, 0, 0.2, kBackground},
        {"the tap's sharpness of 1", 0.1125, 1, 0.95, kTapSpike},
        {"the heavy motor's level", 0.3, 2, 0.7, kHeavyMotor},
        {"above the heavy motor's level", 0.3, 2, 0.9, kBackground},
        {"the heavy motor's step up", 0.2125, 2, 0.9, kHeavyMotor},
        {"the light motor's level", 0.3, 3, 0.2, kLightMotor},
        {"above the light motor's level", 0.3, 3, 0.4, kBackground},
        {"the light motor's step up", 0.2125, 3, 0.9, kLightMotor},
        {"the motors after they stop", 0.6, 2, 0.2, kBackground},
    };
    expectProbes(picture, l, probes);

    // A mark at 1 stands inside the frame, clear of its edge.
    const double x = l.x(0.1125), top = l.y(1, 1.0);
    EXPECT_GE(top, l.laneTop(1) + 4);
    EXPECT_TRUE(shows(picture.at(x, top), kSharpnessMark));
    EXPECT_TRUE(shows(picture.at(x, l.laneTop(1) + 2), kBackground));

    // The open event runs to the plot's right edge, into an open arrow.
    EXPECT_TRUE(shows(picture.at(l.plotRight() - 20, l.y(0, 0.1)), kIntensityBand));
    EXPECT_TRUE(shows(picture.at(l.plotRight() - 20, l.y(1, 0.8)), kSharpnessBand));
    for (int lane : {0, 1}) {
        SCOPED_TRACE(lane);
        EXPECT_TRUE(anyShows(picture, l.plotRight() - 12, l.plotRight(), l.laneTop(lane), l.laneBottom(lane), kOpenEnd));
        // The stretch from 0.5 to 0.69 s lies between the end of event 1 and the start of the open
        // event, so an arrow there would wrongly mark an event that ended.
        EXPECT_FALSE(anyShows(picture, l.x(0.5), l.x(0.69), l.laneTop(lane), l.laneBottom(lane), kOpenEnd));
    }
}

// Ends past any sensible axis, or past a double when time and duration are
// added, give a picture whose axis stops at the limit, as PNG and as SVG.
TEST(PatternPlot, AbsurdExtentsGiveABoundedAxis)
{
    // 1e308 + 1e308 and DBL_MAX + DBL_MAX overflow to infinity, while 5e6 s and 3e6 s are finite
    // but past the limit. In the second pattern an ordinary tap must not hide the other event's
    // end.
    const std::vector<std::vector<CHHapticEvent>> patterns = {
        {event("HapticContinuous", 1e308, 1e308, 1, 1)},
        {event("HapticContinuous", DBL_MAX, DBL_MAX, 1, 1), event("HapticTransient", 0.1, 0, 1, 1)},
        {event("HapticTransient", DBL_MAX, 0, 1, 1)},
        {event("HapticContinuous", 0, 5e6, 0.5, 0.5)},
        {event("HapticContinuous", 0.5, 2e6, 0.5, 0.5), event("HapticTransient", 3e6, 0, 0.5, 0.5)},
    };
    const auto dir = std::filesystem::temp_directory_path();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        SCOPED_TRACE(i);
        PlotLayout l = patternLayout(patterns[i]);
        EXPECT_EQ(l.duration, kMaximumPlotSeconds);
        Surface picture(drawPattern(patterns[i], "absurd"));
        // cairo keeps an error in the surface's status instead of throwing, so it has to be asked
        // for.
        EXPECT_EQ(cairo_surface_status(picture.surface), CAIRO_STATUS_SUCCESS);
        for (const char* name : {"absurd.png", "absurd.svg"}) {
            auto path = (dir / (std::to_string(::getpid()) + name)).string();
            std::string error;
            EXPECT_TRUE(writePatternPicture(path, patterns[i], "absurd", error)) << error;
            std::filesystem::remove(path);
        }
    }
    // Within the limit the axis follows the events, refused or not.
    PlotLayout past = patternLayout(std::vector{event("HapticContinuous", 4000, 1, 1, 1)});
    // 4000 + 1 s is long but within the limit, so the axis ends at 4001 s or somewhat after it.
    EXPECT_GE(past.duration, 4001);
    EXPECT_LT(past.duration, 5000);
}

TEST(TracePlot, AbsurdTimesGiveABoundedAxis)
{
    // Times are passed as text because traceLine's %.3f would write 1e308 in over 300 digits, more
    // than its buffer holds.
    auto line = [](const char* t, const char* kind, const char* duration) {
        return std::string("haptics source=device t=") + t + " " + kind +
               " event=1 type=HapticContinuous intensity=0.5 sharpness=0.5 duration=" + duration + "\n";
    };
    // In turn: a difference that overflows, an end before its start, an absurd stated duration
    // with no end line, another with an end line far off, and 5e9 ms, which is a finite 5e6 s.
    const std::string traces[] = {
        line("-1e308", "start", "1") + line("1e308", "end", "1"),
        line("1e308", "start", "1") + line("-1e308", "end", "1"),
        line("0", "start", "1e308"),
        line("0", "start", "1.7e308") + line("1e300", "end", "1"),
        line("0", "start", "1") + line("5e9", "end", "1"),
    };
    for (const auto& text : traces) {
        SCOPED_TRACE(text);
        Trace trace = readTrace(text);
        ASSERT_EQ(trace.spans.size(), 1u);
        PlotLayout l = traceLayout(trace);
        // Even the trace that ends before it starts must get an axis of some length.
        EXPECT_GT(l.duration, 0);
        EXPECT_LE(l.duration, kMaximumPlotSeconds);
        Surface picture(drawTrace(trace, "absurd"));
        EXPECT_EQ(cairo_surface_status(picture.surface), CAIRO_STATUS_SUCCESS);
        auto path = (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "absurd.svg")).string();
        std::string error;
        EXPECT_TRUE(writeTracePicture(path, trace, "absurd", error)) << error;
        std::filesystem::remove(path);
    }
}

std::uintmax_t svgSize(const std::string& name, const std::function<bool(const std::string&, std::string&)>& write)
{
    auto path = (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + name)).string();
    std::string error;
    EXPECT_TRUE(write(path, error)) << error;
    // The size must be read before the file is removed. file_size throws when there is no file, so
    // a write that left none ends the test here.
    auto size = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    return size;
}

// `count` events over 0...1 s: bands of a few milliseconds at intensity up
// to 0.5 in the first half, taps up to 0.5 in the second.
std::vector<CHHapticEvent> crowd(int count)
{
    // The fixed seed gives the same events in each run, and crowd(2000) is the start of
    // crowd(20000). Values are at least 0.05, so a probe at 0.03 lies under the top of every
    // event.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0, 0.5), value(0.05, 0.5);
    std::vector<CHHapticEvent> events;
    for (int i = 0; i < count; ++i) {
        float v = float(value(random));
        if (i % 2)
            events.push_back(event("HapticContinuous", at(random), 0.004, v, v));
        else
            events.push_back(event("HapticTransient", 0.5 + at(random), 0, v, v));
    }
    return events;
}

// Many events in one pixel column are drawn as one: the picture still shows
// where and how high they reach, and its SVG grows with the picture, not
// with the number of events.
TEST(PatternPlot, ACrowdedPatternCostsItsPictureNotItsEvents)
{
    auto small = crowd(2000), large = crowd(20000);
    auto sizeOf = [](const std::vector<CHHapticEvent>& events) {
        return svgSize("crowd.svg", [&](const std::string& path, std::string& error) {
            return writePatternPicture(path, events, "crowd", error);
        });
    };
    // Ten times the events must add less than half to the file. Sizes are integers, so the product
    // comes first: 3 / 2 alone would be 1.
    EXPECT_LT(sizeOf(large), sizeOf(small) * 3 / 2);

    // Added after the sizes are compared. Merging must keep the highest value of a pixel column:
    // this band reaches 0.9 where the rest of the crowd stays within 0.5.
    large.push_back(event("HapticContinuous", 0.1, 0.05, 0.9f, 0.9f)); // one high band among the low ones
    Surface picture(drawPattern(large, "crowd"));
    PlotLayout l = patternLayout(large);
    const Probe probes[] = {
        {"inside the crowded bands", 0.3, 0, 0.03, kIntensityBand},
        {"above every band", 0.3, 0, 0.7, kBackground},
        {"the high band", 0.125, 0, 0.8, kIntensityBand},
        {"the high band's sharpness", 0.125, 1, 0.8, kSharpnessBand},
        {"the crowded taps", 0.75, 0, 0.03, kTapSpike},
        {"above every tap", 0.75, 0, 0.7, kBackground},
        {"the crowded taps' sharpness", 0.75, 1, 0.03, kTapSpike},
    };
    expectProbes(picture, l, probes);
}

TEST(TracePlot, ACrowdedTraceCostsItsPictureNotItsEvents)
{
    auto traceOf = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            // Types alternate by 2 and sharpness by 3, so each type gets both values. An event
            // starts every 0.1 ms and lasts 20 ms, so about 200 overlap, and each end line has a
            // later time than the start line that follows it.
            const char* type = i % 2 ? "HapticTransient" : "HapticContinuous";
            double sharpness = i % 3 ? 0.2 : 0.3;
            text += traceLine("device", 1000 + i * 0.1, "start", i, type, 0.4, sharpness) +
                    traceLine("device", 1020 + i * 0.1, "end", i, type, 0.4, sharpness);
        }
        return readTrace(text);
    };
    Trace small = traceOf(2000), large = traceOf(20000);
    auto sizeOf = [](const Trace& trace) {
        return svgSize("trace.svg", [&](const std::string& path, std::string& error) {
            return writeTracePicture(path, trace, "crowd", error);
        });
    };
    EXPECT_LT(sizeOf(large), sizeOf(small) * 3 / 2);

    Surface picture(drawTrace(large, "crowd"));
    PlotLayout l = traceLayout(large);
    const double mid = large.duration / 2;
    // Both types overlap here, so either colour may lie on top.
    EXPECT_TRUE(shows(picture.at(l.x(mid), l.y(0, 0.1)), kTapSpike) ||
                shows(picture.at(l.x(mid), l.y(0, 0.1)), kIntensityBand));
    EXPECT_TRUE(shows(picture.at(l.x(mid), l.y(0, 0.6)), kBackground));
    for (double sharpness : {0.2, 0.3}) { // the lowest and the highest sharpness mark
        SCOPED_TRACE(sharpness);
        EXPECT_TRUE(shows(picture.at(l.x(mid), l.y(1, sharpness)), kSharpnessMark));
    }
    // 0.25 lies between the two marks, so merging them must not fill the gap with the mark's
    // colour.
    EXPECT_TRUE(shows(picture.at(l.x(mid), l.y(1, 0.25)), kSharpnessBand));
    EXPECT_TRUE(shows(picture.at(l.x(mid), l.y(1, 0.4)), kBackground));
}

// The README's pictures are the tool's pictures of today: each event of the
// sample pattern and of the demo trace shows where this layout puts it.
TEST(DocsPictures, AreDrawnAsTheToolDrawsThemNow)
{
    const std::string dir = BRIVANA_DOCS_DIR;
    // Surface cannot be copied; returning it unnamed builds it directly in the caller's variable.
    // For a file it cannot read, cairo gives a surface with an error status, not null.
    auto load = [](const std::string& path) { return Surface(cairo_image_surface_create_from_png(path.c_str())); };

    // These values must match the pattern drawn in heartbeat.png, as both the layout and the
    // probes rest on them.
    const std::vector<CHHapticEvent> heartbeat = {
        event("HapticTransient", 0, 0, 1.0f, 0.8f), event("HapticContinuous", 0.05, 0.25, 0.6f, 0.3f),
        event("HapticTransient", 0.4, 0, 0.7f, 0.5f), event("HapticContinuous", 0.45, 0.4, 0.35f, 0.1f),
        event("HapticTransient", 0.7, 0, 0.5f, 0.9f)};
    {
        Surface png = load(dir + "/heartbeat.png");
        ASSERT_EQ(cairo_surface_status(png.surface), CAIRO_STATUS_SUCCESS);
        PlotLayout l = patternLayout(heartbeat);
        // Another height means another layout, and the probes would then look in the wrong places.
        ASSERT_EQ(cairo_image_surface_get_height(png.surface), l.height()) << "regenerate docs/haptics/heartbeat.png";
        const Probe probes[] = {
            {"the first band", 0.2, 0, 0.55, kIntensityBand}, {"over it", 0.2, 0, 0.65, kBackground},
            {"its sharpness", 0.2, 1, 0.25, kSharpnessBand},  {"the second band", 0.6, 0, 0.3, kIntensityBand},
            {"the tap at 0.4 s", 0.4, 0, 0.6, kTapSpike},     {"its sharpness", 0.4, 1, 0.45, kTapSpike},
        };
        expectProbes(png, l, probes);
    }

    std::ifstream in(dir + "/trace-demo.log");
    Trace trace = readTrace(std::string(std::istreambuf_iterator<char>(in), {}));
    // A log that is missing or holds no events would leave the loop nothing to check, and the test
    // would pass.
    ASSERT_FALSE(trace.spans.empty());
    Surface png = load(dir + "/trace-demo.png");
    PlotLayout l = traceLayout(trace);
    ASSERT_EQ(cairo_image_surface_get_height(png.surface), l.height()) << "regenerate docs/haptics/trace-demo.png";
    for (const auto& span : trace.spans) {
        if (span.eventType != "HapticContinuous" || span.end - span.start < 0.04)
            continue;
        SCOPED_TRACE(span.eventId);
        const double mid = (span.start + span.end) / 2;
        // Lanes 0 and 1 belong to the first source, so the spans probed must come from it. No
        // other event may reach higher in sharpness at the same moment, or the background probe
        // fails.
        EXPECT_TRUE(shows(png.at(l.x(mid), l.y(0, span.intensity - 0.05)), kIntensityBand));
        EXPECT_TRUE(shows(png.at(l.x(mid), l.y(1, span.sharpness - 0.05)), kSharpnessBand));
        EXPECT_TRUE(shows(png.at(l.x(mid), l.y(1, span.sharpness + 0.05)), kBackground));
    }
}

} // namespace
