#pragma once
// A picture the tests read back pixel by pixel. Owns the cairo surface.
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "Plot.h"

// Whether a pixel shows `c` (cairo may round a channel either way).
// The background counts with its grid lines.
inline testing::AssertionResult shows(std::array<int, 3> pixel, PlotColor c)
{
    if (c.r == kBackground.r && c.g == kBackground.g && c.b == kBackground.b && shows(pixel, kGrid))
        return testing::AssertionSuccess();
    const double expected[] = {c.r * 255, c.g * 255, c.b * 255};
    for (int i = 0; i < 3; ++i)
        if (std::abs(pixel[i] - expected[i]) > 1)
            return testing::AssertionFailure() << "pixel " << pixel[0] << "," << pixel[1] << "," << pixel[2]
                                               << " is not " << expected[0] << "," << expected[1] << "," << expected[2];
    return testing::AssertionSuccess();
}

struct Surface {
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    explicit Surface(cairo_surface_t* s) : surface(s) {}
    ~Surface() { cairo_surface_destroy(surface); }
    cairo_surface_t* surface;
    std::array<int, 3> at(double x, double y) const
    {
        auto* data = cairo_image_surface_get_data(surface);
        auto pixel = *reinterpret_cast<const std::uint32_t*>(data + int(y) * cairo_image_surface_get_stride(surface) +
                                                              int(x) * 4);
        return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
    }
    bool shows(double x, double y, PlotColor c) const { return ::shows(at(x, y), c); }
    // The first row, down from `from`, whose pixel at x shows `c`.
    double firstShowing(double x, double from, double to, PlotColor c) const
    {
        for (double y = from; y < to; ++y)
            if (shows(x, y, c))
                return y;
        return to;
    }
};

// A place in a picture (time, lane, value) and the colour it shows.
struct Probe {
    const char* what;
    double t;
    int lane;
    double value;
    PlotColor expected;
};

inline void expectProbes(const Surface& picture, const PlotLayout& l, std::span<const Probe> probes)
{
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(shows(picture.at(l.x(p.t), l.y(p.lane, p.value)), p.expected));
    }
}
inline void expectProbes(const Surface& picture, const PlotLayout& l, std::initializer_list<Probe> probes)
{
    expectProbes(picture, l, std::span<const Probe>(probes.begin(), probes.size()));
}
