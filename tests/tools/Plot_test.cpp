// Pictures checked where the layout says an event must show: the colour of
// the pixels inside and just outside each band and spike.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <memory>

#include "Plot.h"

namespace {

struct Surface {
    explicit Surface(cairo_surface_t* s) : surface(s) {}
    ~Surface() { cairo_surface_destroy(surface); }
    cairo_surface_t* surface;

    // The colour at (x, y), 0...255 per channel (the picture is opaque).
    std::array<int, 3> at(double x, double y) const
    {
        auto* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        auto pixel = *reinterpret_cast<const std::uint32_t*>(data + int(y) * stride + int(x) * 4);
        return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
    }
};

// Whether a pixel shows `c` (cairo may round a channel either way).
testing::AssertionResult shows(std::array<int, 3> pixel, PlotColor c)
{
    const double expected[] = {c.r * 255, c.g * 255, c.b * 255};
    for (int i = 0; i < 3; ++i)
        if (std::abs(pixel[i] - expected[i]) > 1)
            return testing::AssertionFailure() << "pixel " << pixel[0] << "," << pixel[1] << "," << pixel[2]
                                               << " is not " << expected[0] << "," << expected[1] << "," << expected[2];
    return testing::AssertionSuccess();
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
    Surface picture(drawPattern(events, "test"));
    PlotLayout l = patternLayout(events);
    EXPECT_GE(l.duration, 1.2);
    EXPECT_LT(l.duration, 1.5);
    ASSERT_EQ(cairo_image_surface_get_width(picture.surface), l.width);

    struct Probe {
        const char* what;
        double t;
        int row;
        double value;
        PlotColor expected;
    };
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
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(shows(picture.at(l.x(p.t), l.y(p.row, p.value)), p.expected));
    }
}

TEST(TracePlot, EachOutputIsARowAndEachPlayedEventABar)
{
    const std::string text =
        "[uikit] launching\n"
        "haptics source=device t=1000.000 start event=1 type=HapticContinuous intensity=0.600 sharpness=0.200 duration=0.500\n"
        "haptics source=pad t=1100.000 start event=2 type=HapticTransient intensity=1.000 sharpness=0.500 duration=0.025\n"
        "haptics source=pad t=1125.000 end event=2 type=HapticTransient intensity=1.000 sharpness=0.500 duration=0.025\n"
        "haptics source=device t=1500.000 end event=1 type=HapticContinuous intensity=0.600 sharpness=0.200 duration=0.500\n"
        "haptics source=device t=1700.000 start event=3 type=HapticContinuous intensity=0.300 sharpness=0.900 duration=0.400\n";
    Trace trace = readTrace(text);
    EXPECT_EQ(trace.otherLines, 1u);
    EXPECT_EQ(trace.sources, (std::vector<std::string>{"device", "pad"}));
    ASSERT_EQ(trace.spans.size(), 3u);
    EXPECT_DOUBLE_EQ(trace.spans[0].end, 0.5);
    EXPECT_NEAR(trace.spans[2].end, 1.1, 1e-9); // still felt at the end: its stated duration
    EXPECT_NEAR(trace.duration, 1.1, 1e-9);

    Surface picture(drawTrace(trace, "test"));
    PlotLayout l = traceLayout(trace);
    ASSERT_EQ(l.rows, 2);
    ASSERT_EQ(cairo_image_surface_get_height(picture.surface), l.height);
    EXPECT_TRUE(shows(picture.at(l.x(0.25), l.y(0, 0.4)), kIntensityBand));
    EXPECT_TRUE(shows(picture.at(l.x(0.25), l.y(0, 0.8)), kBackground));
    EXPECT_TRUE(shows(picture.at(l.x(0.6), l.y(0, 0.4)), kBackground)); // between the two events
    EXPECT_TRUE(shows(picture.at(l.x(0.9), l.y(0, 0.1)), kIntensityBand));
    EXPECT_TRUE(shows(picture.at(l.x(0.9), l.y(0, 0.5)), kBackground));
    EXPECT_TRUE(shows(picture.at(l.x(0.1125), l.y(1, 0.3)), kTapSpike)); // the pad's tap, in its own row
    EXPECT_TRUE(shows(picture.at(l.x(0.25), l.y(1, 0.3)), kBackground));
}

} // namespace
