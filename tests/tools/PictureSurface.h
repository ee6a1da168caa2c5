#pragma once
// A picture the tests read back pixel by pixel. Owns the cairo surface.
#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "Plot.h"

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
    // The background counts with its grid lines.
    bool shows(double x, double y, PlotColor c) const
    {
        auto p = at(x, y);
        if (c.r == kBackground.r && c.g == kBackground.g && c.b == kBackground.b && shows(x, y, kGrid))
            return true;
        return std::abs(p[0] - c.r * 255) <= 1 && std::abs(p[1] - c.g * 255) <= 1 && std::abs(p[2] - c.b * 255) <= 1;
    }
    // The first row, down from `from`, whose pixel at x shows `c`.
    double firstShowing(double x, double from, double to, PlotColor c) const
    {
        for (double y = from; y < to; ++y)
            if (shows(x, y, c))
                return y;
        return to;
    }
};
