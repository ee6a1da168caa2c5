#pragma once
// What the pattern and the trace pictures draw alike: the frame of lanes with
// their scales, the time axis, the title, a legend and note lines, and the
// marks an event leaves (a band, a shaped band, a spike, and the merged
// columns of a crowded picture).
//
// Shapes go through cairo. Text goes through cairo in an image; in an SVG it
// is kept as <text> elements, so the picture's words stay searchable and
// diffable rather than becoming glyph outlines. Any text is shown: bytes that
// are not UTF-8 are replaced, and a note too long for the picture is cut.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "PixelColumns.h"
#include "PlotLayout.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

struct LegendEntry {
    enum class Kind { Band, Spike, Mark, Dashed, OpenEnd };
    Kind kind;
    PlotColor color;
    std::string label;
};

class PlotCanvas {
public:
    enum class Align { Left, Centre, Right };

    PlotCanvas(cairo_t* cr, const PlotLayout& layout, bool svgText);

    cairo_t* cr() const { return m_cr; }
    const PlotLayout& layout() const { return m_layout; }
    void set(PlotColor c);

    void text(double x, double y, std::string_view s, double size, Align align = Align::Left, bool bold = false);
    // The <text> elements of an SVG picture, in the order drawn.
    const std::string& svgText() const { return m_svgText; }

    // Background, title, legend, the lanes framed and named with their
    // 0...1 scales, the time axis, and at most `layout().noteLines` lines of
    // notes (the last saying how many more there are, when they do not fit).
    void frame(const std::string& title, const std::vector<std::string>& laneNames,
               const std::vector<LegendEntry>& legend, const std::vector<std::string>& notes);

    // The x of `seconds`, held just beside the picture: cairo's fixed-point
    // coordinates wrap around far outside it.
    double pixelX(double seconds) const;

    // A band over pixels x0...x1 as high as `value`.
    void band(int lane, double x0, double x1, double value, PlotColor fill, PlotColor edge);
    // A band from `from` to `to` seconds whose height follows `value(t)`.
    void shapedBand(int lane, double from, double to, const std::function<double(double)>& value, PlotColor fill,
                    PlotColor edge);
    void dashed(int lane, double x0, double x1, double value, PlotColor color);
    void spike(int lane, double at, double value);
    // An open arrow at the plot's right edge: what it marks goes on past it.
    void openEnd(int lane, double value);
    // Steps: `levels` holds (seconds, level) changes in time order; each
    // level holds until the next, the last to the plot's right edge.
    void steps(int lane, const std::vector<std::pair<double, float>>& levels, PlotColor fill, PlotColor edge);

    // Crowded lanes, merged per pixel column.
    void bands(int lane, const PixelColumns& columns, PlotColor fill, PlotColor edge);
    void spikes(int lane, const PixelColumns& columns);
    void marks(const PixelColumns& columns);

private:
    cairo_t* m_cr;
    const PlotLayout& m_layout;
    bool m_svg;
    std::string m_svgText;
};

// A value as drawn: inside 0...1, and 0 when not a number.
double unitValue(double v);
// Drawn merged when there are more items than the plot has pixel columns.
bool crowded(const PlotLayout& l, std::size_t items);
// Notes as drawn: each cut at spaces into lines, with the note each is of.
std::vector<std::pair<std::size_t, std::string>> noteLinesOf(const std::vector<std::string>& notes);
// "1 event", "3 events".
std::string countOf(std::size_t n, const std::string& thing);

using Paint = std::function<void(PlotCanvas&)>;
// An image (ARGB32) of the layout's size with `paint` drawn on it; the caller destroys it.
cairo_surface_t* drawImage(const PlotLayout& l, const Paint& paint);
// Writes the picture to `path`: SVG when it ends in ".svg", PNG otherwise.
// Answers false with a one-line `error` when the file cannot be written.
bool writePicture(const std::string& path, const PlotLayout& l, const Paint& paint, std::string& error);
