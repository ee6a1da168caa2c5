#pragma once
// Where things stand in a picture of haptics: lanes stacked under a title
// and a legend, each a frame with its own 0...1 scale, over one time axis in
// seconds; note lines under the axis. Tests use it to look at the picture
// where an event must be.
//
// The time axis reaches at most kMaximumPlotSeconds: what lies past it (or
// at no finite time) runs off the picture's right edge.

inline constexpr double kMaximumPlotSeconds = 1e6; // about 11.5 days

struct PlotLayout {
    int width = 960;
    double left = 70, right = 30, top = 84, bottom = 46;
    double laneHeight = 140;
    double gap = 34;          // between lanes, room for a lane's name
    double groupGap = 0;      // more room between groups of lanes
    int lanesPerGroup = 1;
    int lanes = 2;
    int noteLines = 0;
    double duration = 1;      // seconds across the plot

    static constexpr double kNoteLineHeight = 15;

    int height() const;
    double x(double seconds) const;
    double plotRight() const { return width - right; }
    double laneTop(int lane) const;
    double laneBottom(int lane) const { return laneTop(lane) + laneHeight; }
    double y(int lane, double value) const; // value 0...1 within the lane
    double axisY() const { return laneBottom(lanes - 1); }
    double noteY(int line) const; // the baseline of a note line
};

// An axis end past `end` at a round number of ticks, at most the limit.
double niceDuration(double end);
// A round step that puts at most ten ticks across `duration`.
double tickStep(double duration);

// Colours, 0...1 RGB, for the picture and its tests.
struct PlotColor {
    double r, g, b;
};
inline constexpr PlotColor kBackground{1, 1, 1};
inline constexpr PlotColor kGrid{0.90, 0.90, 0.90}; // lines on the background, at ticks
inline constexpr PlotColor kIntensityBand{0.55, 0.70, 0.95};
inline constexpr PlotColor kSharpnessBand{0.55, 0.85, 0.65};
inline constexpr PlotColor kTapSpike{0.90, 0.45, 0.10};
inline constexpr PlotColor kAudioBand{0.78, 0.78, 0.78};
inline constexpr PlotColor kSharpnessMark{0.10, 0.10, 0.10};
inline constexpr PlotColor kHeavyMotor{0.80, 0.55, 0.85};
inline constexpr PlotColor kLightMotor{0.95, 0.80, 0.45};
inline constexpr PlotColor kOpenEnd{0.80, 0.10, 0.10};
inline constexpr PlotColor kAxis{0.25, 0.25, 0.25};
// Edges of the bands and steps above (also the live panel's).
inline constexpr PlotColor kBandEdge{0.15, 0.30, 0.65};
inline constexpr PlotColor kHeavyEdge{0.50, 0.25, 0.55};
inline constexpr PlotColor kLightEdge{0.70, 0.50, 0.10};
