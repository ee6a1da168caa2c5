#pragma once
// Pictures of haptics, drawn with cairo as PNG or SVG.
//
// A pattern: two lanes over one time axis in seconds, intensity above and
// sharpness below, each 0...1. A continuous event is a band from its start
// to its end, as high as its value; a tap (transient) is a spike at its
// start; an audio event is a grey band in the intensity lane. Values are
// the ones felt: an event without HapticIntensity or HapticSharpness is
// drawn with the engine's defaults.
//
// A trace: the `haptics …` lines an app wrote, one row per output (the
// line's source), time in seconds from the first line; each played event is
// a bar from its start to its end, as high as its intensity, with a dark
// mark at the height of its sharpness.
//
// The time axis reaches at most kMaximumPlotSeconds: what lies past it (or
// at no finite time) runs off the picture's right edge. A picture of more
// events than its plot has pixel columns merges what falls in one column:
// each column shows the highest band and tap there (and, in a trace, the
// highest and lowest sharpness marks), so its cost follows its pixels.
//
// `PlotLayout` maps times and values to pixels, so tests can look at the
// picture where an event must be.
#include <cstdint>
#include <string>
#include <vector>

#include "CHHapticEvent.h"

typedef struct _cairo_surface cairo_surface_t;

inline constexpr double kMaximumPlotSeconds = 1e6; // about 11.5 days

struct PlotLayout {
    int width = 960;
    int height = 420;
    double left = 70, right = 30, top = 62, bottom = 46;
    double gap = 34;       // between rows
    int rows = 2;
    double duration = 1;   // seconds across the plot

    double x(double seconds) const;
    double rowTop(int row) const;
    double rowBottom(int row) const;
    double y(int row, double value) const; // value 0...1 within the row
};

struct TraceSpan {
    std::string source;
    std::uint64_t eventId = 0;
    std::string eventType;
    double start = 0, end = 0; // seconds from the first line
    float intensity = 0, sharpness = 0;
};

struct Trace {
    std::vector<std::string> sources; // in order of first appearance
    std::vector<TraceSpan> spans;     // in order of their start
    std::size_t otherLines = 0;       // lines that were not trace lines
    double duration = 0;
};

// Reads trace lines; other lines (anything else on stderr) are counted and
// skipped. An event still felt at the end lasts to its stated duration.
Trace readTrace(const std::string& text);

PlotLayout patternLayout(const std::vector<CHHapticEvent>& events);
PlotLayout traceLayout(const Trace& trace);

// Drawn into an image surface (ARGB32) for tests and PNG; the caller destroys it.
cairo_surface_t* drawPattern(const std::vector<CHHapticEvent>& events, const std::string& title);
cairo_surface_t* drawTrace(const Trace& trace, const std::string& title);

// Writes the picture to `path`: SVG when it ends in ".svg", PNG otherwise.
// Answers false with a one-line `error` when the file cannot be written.
bool writePatternPicture(const std::string& path, const std::vector<CHHapticEvent>& events, const std::string& title,
                         std::string& error);
bool writeTracePicture(const std::string& path, const Trace& trace, const std::string& title, std::string& error);

// Colours, 0...1 RGB, for the picture and its tests.
struct PlotColor {
    double r, g, b;
};
inline constexpr PlotColor kBackground{1, 1, 1};
inline constexpr PlotColor kIntensityBand{0.55, 0.70, 0.95};
inline constexpr PlotColor kSharpnessBand{0.55, 0.85, 0.65};
inline constexpr PlotColor kTapSpike{0.90, 0.45, 0.10};
inline constexpr PlotColor kAudioBand{0.78, 0.78, 0.78};
inline constexpr PlotColor kSharpnessMark{0.10, 0.10, 0.10};
