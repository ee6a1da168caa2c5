/*
 * Turns a haptic pattern or a recorded trace into a picture, either as an image surface in memory
 * or as a file. Both ways share one path: the events give a layout, whose time axis is rounded up
 * to a whole step, and a paint function draws the frame first and the events over it. Events are
 * drawn one by one until they outnumber the pixel columns of the plot; past that they are gathered
 * in PixelColumns and drawn per column. Trace text goes through readTrace first, which pairs
 * starts with ends and lists the sources that become the rows.
 */
#include "Plot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "CHHapticPattern.h"
#include "HapticScheduler.h"
#include "HapticTraceOutput.h"
#include "PixelColumns.h"

namespace {

// Channels run from 0 to 1, as cairo_set_source_rgb takes them. kAxis also edges the audio bands
// of a pattern.
constexpr PlotColor kAxis{0.25, 0.25, 0.25};
constexpr PlotColor kGrid{0.90, 0.90, 0.90};
constexpr PlotColor kText{0.15, 0.15, 0.15};
constexpr PlotColor kBandEdge{0.15, 0.30, 0.65};
constexpr PlotColor kSharpnessEdge{0.10, 0.45, 0.25};

// The colour stays the context's source until the next call, for fills, strokes and text alike, so
// each shape sets its own before it is painted.
void set(cairo_t* cr, PlotColor c)
{
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// A round step that puts at most ten ticks across `duration`.
double tickStep(double duration)
{
    // Written as a negation so that NaN is caught too: no comparison with NaN holds, and the loop
    // below would never return.
    if (!(duration <= kMaximumPlotSeconds))
        duration = kMaximumPlotSeconds;
    // Tries 0.001, 0.002, 0.005, 0.01 and so on, and takes the first that fits. For 3 seconds, 0.2
    // would give 15 steps and is passed over; 0.5 gives 6 and is returned.
    for (double decade = 0.001;; decade *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (duration / (m * decade) <= 10)
                return m * decade;
}

// Rounds the end up to a whole number of tick steps, so that the axis closes on a labelled tick.
// An end of 3.2 has a step of 0.5, which makes 6.4 steps, rounded up to 7: the axis is 3.5 seconds
// long.
double niceDuration(double end)
{
    // Past the limit, or at no finite time: the axis stops at the limit.
    if (!(end < kMaximumPlotSeconds))
        return kMaximumPlotSeconds;
    // An empty pattern ends at 0, and PlotLayout::x divides by the duration, so the axis must keep
    // some length.
    end = std::max(end, 0.05);
    double step = tickStep(end);
    // The 1e-9 keeps an end that already lies on a step from being pushed a whole step further by
    // a rounding error in the division.
    return std::min(std::ceil(end / step - 1e-9) * step, kMaximumPlotSeconds);
}

// The x of `seconds`, held just beside the picture: cairo's fixed-point
// coordinates wrap around far outside it.
double pixelX(const PlotLayout& l, double seconds)
{
    // Sixteen pixels hide the edge lines and tap heads of a shape held there, as their strokes and
    // circles reach only a few pixels.
    constexpr double kBeside = 16;
    double x = l.x(seconds);
    // NaN is tested first because std::clamp would hand it through unchanged; it lands left of the
    // picture, out of sight.
    return std::isnan(x) ? -kBeside : std::clamp(x, -kBeside, l.width + kBeside);
}

// Pixel columns across the whole picture.
PixelColumns columnsOf(const PlotLayout& l)
{
    // The columns count from the left edge of the picture, not of the plot, so a column number is
    // a cairo x coordinate as it stands.
    return PixelColumns(l.width);
}

// Drawn merged when there are more items than the plot has pixel columns.
bool crowded(const PlotLayout& l, std::size_t items)
{
    // With a plot 730 pixels wide, 730 items are still drawn singly and 731 are merged. The lower
    // bound of 0 matters because a negative double has no defined conversion to an unsigned type.
    return items > static_cast<std::size_t>(std::max(0.0, l.width - l.left - l.right));
}

// The tick times come from repeated addition and carry small errors; rounding to milliseconds and
// %g turn 0.30000000000000004 into "0.3 s".
std::string secondsLabel(double t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", std::round(t * 1000) / 1000);
    return text;
}

// Here x and y are the start of the baseline, or with `centred` the x that the middle of the
// visible glyphs stands on.
void text(cairo_t* cr, double x, double y, const std::string& s, double size = 12, bool centred = false)
{
    // Face and size are set before the measuring below, since cairo measures with the font
    // selected at that moment.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    if (centred) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, s.c_str(), &extents);
        // The ink starts x_bearing to the right of the origin, so that offset is taken off
        // together with half the ink's width.
        x -= extents.width / 2 + extents.x_bearing;
    }
    set(cr, kText);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
}

// Background, title, one framed row per name with 0 and 1 marked, and the
// time axis under the last row.
void frame(cairo_t* cr, const PlotLayout& l, const std::string& title, const std::vector<std::string>& rowNames)
{
    set(cr, kBackground);
    // Covers the whole surface, so the frame has to be drawn before any event.
    cairo_paint(cr);
    text(cr, l.left, 26, title, 15);
    double step = tickStep(l.duration);
    for (int row = 0; row < l.rows; ++row) {
        cairo_set_line_width(cr, 1);
        // The small tolerance keeps the last tick when the added steps come out a hair above the
        // duration.
        for (double t = 0; t <= l.duration + 1e-9; t += step) {
            set(cr, kGrid);
            // Half a pixel puts a line one pixel wide on the middle of a pixel column; on a whole
            // coordinate it would blur over two.
            cairo_move_to(cr, std::round(l.x(t)) + 0.5, l.rowTop(row));
            cairo_line_to(cr, std::round(l.x(t)) + 0.5, l.rowBottom(row));
            cairo_stroke(cr);
        }
        set(cr, kAxis);
        // Moved in by half a pixel and made one pixel smaller, so that the stroke stays inside the
        // row's box.
        cairo_rectangle(cr, l.left + 0.5, l.rowTop(row) + 0.5, l.width - l.left - l.right - 1,
                        l.rowBottom(row) - l.rowTop(row) - 1);
        cairo_stroke(cr);
        // There may be more rows than names: a trace without sources still gets one row from
        // traceLayout.
        if (row < static_cast<int>(rowNames.size()))
            text(cr, l.left, l.rowTop(row) - 6, rowNames[row], 12);
        text(cr, l.left - 16, l.y(row, 1) + 4, "1", 11);
        text(cr, l.left - 16, l.y(row, 0) + 4, "0", 11);
    }
    double axisY = l.rowBottom(l.rows - 1);
    for (double t = 0; t <= l.duration + 1e-9; t += step) {
        set(cr, kAxis);
        cairo_move_to(cr, std::round(l.x(t)) + 0.5, axisY);
        cairo_line_to(cr, std::round(l.x(t)) + 0.5, axisY + 5);
        cairo_stroke(cr);
        text(cr, l.x(t), axisY + 19, secondsLabel(t), 11, true);
    }
    text(cr, l.width - l.right - 40, axisY + 36, "time", 11);
}

// What an event is drawn with when it carries no parameter of its own for a value.
struct Felt {
    float intensity = kDefaultHapticIntensity;
    float sharpness = kDefaultHapticSharpness;
    float volume = 1;
};

// Starts from the defaults and lets each known parameter replace one; if an event repeats a
// parameter, the last one counts. Values are taken as written, and the painters bring them into
// range with unit().
Felt feltOf(const CHHapticEvent& e)
{
    Felt f;
    for (const auto& p : e.eventParameters()) {
        if (p.parameterID() == kCHHapticEventParameterIDHapticIntensity)
            f.intensity = p.value();
        else if (p.parameterID() == kCHHapticEventParameterIDHapticSharpness)
            f.sharpness = p.value();
        else if (p.parameterID() == "AudioVolume")
            f.volume = p.value();
    }
    return f;
}

// Both infinities and NaN become 0, so a value of +infinity is drawn as an empty band, not as a
// full one.
double unit(double v)
{
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

void band(cairo_t* cr, const PlotLayout& l, int row, double from, double to, double value, PlotColor fill, PlotColor edge)
{
    // At least one pixel wide, so that an event of no length, or one far shorter than a pixel,
    // still shows.
    double x0 = pixelX(l, from), x1 = std::max(pixelX(l, to), x0 + 1);
    // Pixel y grows downwards, so the top y1 is never greater than the base y0 and the height y0 -
    // y1 is not negative.
    double y0 = l.y(row, 0), y1 = l.y(row, unit(value));
    set(cr, fill);
    cairo_rectangle(cr, x0, y1, x1 - x0, y0 - y1);
    // cairo_fill clears the path, which is why the edge is laid out anew; it runs along the top
    // only, not down the sides.
    cairo_fill(cr);
    set(cr, edge);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, x0, y1);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

void spike(cairo_t* cr, const PlotLayout& l, int row, double at, double value)
{
    double x = pixelX(l, at);
    set(cr, kTapSpike);
    cairo_set_line_width(cr, 3);
    cairo_move_to(cr, x, l.y(row, 0));
    cairo_line_to(cr, x, l.y(row, unit(value)));
    cairo_stroke(cr);
    // The stroke above has cleared the path, so the circle starts afresh and no line joins it to
    // the stem.
    cairo_arc(cr, x, l.y(row, unit(value)), 4, 0, 2 * M_PI);
    cairo_fill(cr);
}

// A crowded lane: in each column, one band as high as the highest there.
void bands(cairo_t* cr, const PlotLayout& l, int row, const PixelColumns& columns, PlotColor fill, PlotColor edge)
{
    const double base = l.y(row, 0);
    set(cr, fill);
    // Column c covers x from c to c + 1, so a run maps straight to a rectangle: columns 10 to 13
    // arrive as from 10, to 14 and give a width of 4. All runs go into one path, filled once.
    columns.forEachHighest([&](int from, int to, int top) { cairo_rectangle(cr, from, top, to - from, base - top); });
    cairo_fill(cr);
    set(cr, edge);
    cairo_set_line_width(cr, 2);
    columns.forEachHighest([&](int from, int to, int top) {
        cairo_move_to(cr, from, top);
        cairo_line_to(cr, to, top);
    });
    cairo_stroke(cr);
}

// Crowded taps: in each column, one spike as high as the highest there.
void spikes(cairo_t* cr, const PlotLayout& l, int row, const PixelColumns& columns)
{
    const double base = l.y(row, 0);
    set(cr, kTapSpike);
    cairo_set_line_width(cr, 3);
    // A run joins neighbours of equal height, but each column needs its own stem, so the run is
    // taken apart again. The half pixel stands the stem in the middle of its column.
    columns.forEachHighest([&](int from, int to, int top) {
        for (int c = from; c < to; ++c) {
            cairo_move_to(cr, c + 0.5, base);
            cairo_line_to(cr, c + 0.5, top);
        }
    });
    cairo_stroke(cr);
    columns.forEachHighest([&](int from, int to, int top) {
        for (int c = from; c < to; ++c) {
            // Without a new sub-path cairo_arc would draw a line from the end of the previous
            // circle to the start of this one.
            cairo_new_sub_path(cr);
            cairo_arc(cr, c + 0.5, top, 4, 0, 2 * M_PI);
        }
    });
    cairo_fill(cr);
}

// Crowded marks: in each column, the highest and the lowest mark there.
void marks(cairo_t* cr, const PixelColumns& columns)
{
    set(cr, kSharpnessMark);
    cairo_set_line_width(cr, 1.5);
    // A row number names the upper edge of a pixel row; the half pixel moves the line to its
    // middle.
    auto line = [&](int from, int to, int row) {
        cairo_move_to(cr, from, row + 0.5);
        cairo_line_to(cr, to, row + 0.5);
    };
    // Where a column's highest and lowest rows are the same, both lines fall together and look
    // like one, as they share a single stroke.
    columns.forEachHighest(line);
    columns.forEachLowest(line);
    cairo_stroke(cr);
}

// The caller owns the surface and has to destroy it.
cairo_surface_t* imageSurface(const PlotLayout& l)
{
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, l.width, l.height);
}

// One pass sorts the events into five sets of columns, which are then painted kind by kind. The
// sets are as large as the picture is wide, however many events there are.
void paintCrowdedPattern(cairo_t* cr, const PlotLayout& l, const std::vector<CHHapticEvent>& events)
{
    PixelColumns intensity = columnsOf(l), sharpness = columnsOf(l), audio = columnsOf(l);
    PixelColumns tapIntensity = columnsOf(l), tapSharpness = columnsOf(l);
    for (const auto& e : events) {
        Felt f = feltOf(e);
        double x0 = pixelX(l, e.relativeTime());
        if (e.type() == kCHHapticEventTypeHapticTransient) {
            // Equal x values make the tap a point, which lands in exactly one column.
            tapIntensity.add(x0, x0, l.y(0, unit(f.intensity)));
            tapSharpness.add(x0, x0, l.y(1, unit(f.sharpness)));
            continue;
        }
        // The same minimum of one pixel that band() keeps, so that short events do not vanish in
        // the crowded picture.
        double x1 = std::max(pixelX(l, e.relativeTime() + CHHapticPattern::playedDuration(e)), x0 + 1);
        if (e.type() == kCHHapticEventTypeHapticContinuous) {
            intensity.add(x0, x1, l.y(0, unit(f.intensity)));
            sharpness.add(x0, x1, l.y(1, unit(f.sharpness)));
        } else if (e.type() == kCHHapticEventTypeAudioContinuous) {
            audio.add(x0, x1, l.y(0, unit(f.volume)));
        }
    }
    // Audio shares row 0 with intensity and goes first, so that the intensity bands lie over it;
    // the taps come last and cover both.
    bands(cr, l, 0, audio, kAudioBand, kAxis);
    bands(cr, l, 0, intensity, kIntensityBand, kBandEdge);
    bands(cr, l, 1, sharpness, kSharpnessBand, kSharpnessEdge);
    spikes(cr, l, 0, tapIntensity);
    spikes(cr, l, 1, tapSharpness);
}

void paintPattern(cairo_t* cr, const PlotLayout& l, const std::vector<CHHapticEvent>& events, const std::string& title)
{
    frame(cr, l, title, {"intensity", "sharpness"});
    // The frame is the same either way; only the drawing of the events is swapped.
    if (crowded(l, events.size())) {
        paintCrowdedPattern(cr, l, events);
        return;
    }
    // Bands first, spikes over them: a tap inside a continuous event stays visible.
    for (const auto& e : events) {
        Felt f = feltOf(e);
        double end = e.relativeTime() + CHHapticPattern::playedDuration(e);
        if (e.type() == kCHHapticEventTypeHapticContinuous) {
            band(cr, l, 0, e.relativeTime(), end, f.intensity, kIntensityBand, kBandEdge);
            band(cr, l, 1, e.relativeTime(), end, f.sharpness, kSharpnessBand, kSharpnessEdge);
        } else if (e.type() == kCHHapticEventTypeAudioContinuous) {
            band(cr, l, 0, e.relativeTime(), end, f.volume, kAudioBand, kAxis);
        }
    }
    for (const auto& e : events) {
        // Taps were passed over by the first loop, as continuous events and audio are here.
        if (e.type() != kCHHapticEventTypeHapticTransient)
            continue;
        Felt f = feltOf(e);
        spike(cr, l, 0, e.relativeTime(), f.intensity);
        spike(cr, l, 1, e.relativeTime(), f.sharpness);
    }
}

// Each row's played events, by kind, and its sharpness marks.
struct CrowdedRow {
    // There is no default constructor, since the columns need the picture's width.
    explicit CrowdedRow(const PlotLayout& l)
        : continuous(columnsOf(l)), audio(columnsOf(l)), taps(columnsOf(l)), marks(columnsOf(l)) {}
    PixelColumns continuous, audio, taps, marks;
};

void paintCrowdedTrace(cairo_t* cr, const PlotLayout& l, const Trace& trace, const std::map<std::string, int>& rows)
{
    // Index i belongs to trace.sources[i], the same order in which paintTrace numbers the rows.
    std::vector<CrowdedRow> crowd(trace.sources.size(), CrowdedRow(l));
    for (const auto& span : trace.spans) {
        // at() throws std::out_of_range for a source missing from trace.sources. readTrace lists a
        // source before it adds any span of it, so its traces meet this.
        int row = rows.at(span.source);
        CrowdedRow& r = crowd[row];
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        bool audio = span.eventType.rfind("Audio", 0) == 0;
        bool tap = span.eventType == kCHHapticEventTypeHapticTransient;
        // In a trace a tap has a start and an end like any other span, so it becomes a narrow band
        // here and not a spike.
        double x0 = pixelX(l, span.start), x1 = std::max(pixelX(l, span.end), x0 + 1);
        (audio ? r.audio : tap ? r.taps : r.continuous).add(x0, x1, l.y(row, unit(span.intensity)));
        r.marks.add(x0, x1, l.y(row, unit(span.sharpness)));
    }
    // Taps come after the wider bands, and the sharpness marks after everything, because all of
    // them share the row.
    for (std::size_t row = 0; row < crowd.size(); ++row) {
        bands(cr, l, int(row), crowd[row].continuous, kIntensityBand, kBandEdge);
        bands(cr, l, int(row), crowd[row].audio, kAudioBand, kBandEdge);
        bands(cr, l, int(row), crowd[row].taps, kTapSpike, kTapSpike);
        marks(cr, crowd[row].marks);
    }
}

void paintTrace(cairo_t* cr, const PlotLayout& l, const Trace& trace, const std::string& title)
{
    frame(cr, l, title, trace.sources);
    // Looks up the row by name for each span without searching the list. emplace keeps the first
    // index if a name came twice.
    std::map<std::string, int> rows;
    for (std::size_t i = 0; i < trace.sources.size(); ++i)
        rows.emplace(trace.sources[i], int(i));
    if (crowded(l, trace.spans.size())) {
        paintCrowdedTrace(cr, l, trace, rows);
        return;
    }
    for (const auto& span : trace.spans) {
        int row = rows.at(span.source);
        bool audio = span.eventType.rfind("Audio", 0) == 0;
        bool tap = span.eventType == kCHHapticEventTypeHapticTransient;
        PlotColor fill = audio ? kAudioBand : tap ? kTapSpike : kIntensityBand;
        band(cr, l, row, span.start, span.end, span.intensity, fill, tap ? kTapSpike : kBandEdge);
        // Repeats the horizontal reach that band() works out, so that the sharpness mark is
        // exactly as wide as its bar.
        double x0 = pixelX(l, span.start), x1 = std::max(pixelX(l, span.end), x0 + 1);
        set(cr, kSharpnessMark);
        cairo_set_line_width(cr, 1.5);
        cairo_move_to(cr, x0, l.y(row, unit(span.sharpness)));
        cairo_line_to(cr, x1, l.y(row, unit(span.sharpness)));
        cairo_stroke(cr);
    }
}

// `paint` gets a context on the new surface and draws the whole picture; `error` is changed only
// on failure.
template<typename Paint>
bool writePicture(const std::string& path, const PlotLayout& l, Paint paint, std::string& error)
{
    // The length test comes first because size() - 4 would wrap around for a shorter path. The
    // match is case-sensitive: "a.SVG" is written as PNG.
    bool svg = path.size() >= 4 && path.compare(path.size() - 4, 4, ".svg") == 0;
    cairo_surface_t* surface =
        svg ? cairo_svg_surface_create(path.c_str(), l.width, l.height) : imageSurface(l);
    cairo_t* cr = cairo_create(surface);
    paint(cr);
    cairo_destroy(cr);
    cairo_status_t status;
    if (svg) {
        // Finishing completes the SVG output, so a failed write shows in the status read next.
        // Left to cairo_surface_destroy, it would go unnoticed.
        cairo_surface_finish(surface);
        status = cairo_surface_status(surface);
    } else {
        status = cairo_surface_write_to_png(surface, path.c_str());
    }
    // Released on success and failure alike; the status is a plain value and can still be read
    // afterwards.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

} // namespace

// Linear and not limited: times outside the axis give an x outside the plot, which pixelX then
// holds near the picture. The duration must not be 0.
double PlotLayout::x(double seconds) const
{
    return left + (width - left - right) * (seconds / duration);
}

// Rows share what is left after the margins and the gaps between them. With height 400, top 40,
// bottom 60, gap 20 and 2 rows, each is 140 high and row 1 starts at 200. There must be at least
// one row.
double PlotLayout::rowTop(int row) const
{
    double each = (height - top - bottom - gap * (rows - 1)) / rows;
    return top + row * (each + gap);
}

double PlotLayout::rowBottom(int row) const
{
    double each = (height - top - bottom - gap * (rows - 1)) / rows;
    return rowTop(row) + each;
}

double PlotLayout::y(int row, double value) const
{
    // A small margin keeps a full value off the frame.
    double top = rowTop(row) + 8, bottom = rowBottom(row);
    // A greater value gives a smaller y. In a row from 200 to 340, the value 1 stands at 208, 0.5
    // at 274 and 0 at 340.
    return bottom - (bottom - top) * value;
}

// Events whose time or duration is not finite do not count towards the axis, so a single one
// cannot stretch it to the limit.
PlotLayout patternLayout(const std::vector<CHHapticEvent>& events)
{
    PlotLayout l;
    double end = 0;
    for (const auto& e : events)
        if (std::isfinite(e.relativeTime()) && std::isfinite(e.duration()))
            end = std::max(end, e.relativeTime() + CHHapticPattern::playedDuration(e));
    l.duration = niceDuration(end);
    return l;
}

PlotLayout traceLayout(const Trace& trace)
{
    PlotLayout l;
    // One row even without sources, as the row height is divided by this number.
    l.rows = std::max<int>(1, static_cast<int>(trace.sources.size()));
    // The reverse of the sum in rowTop, giving rows about 150 pixels high: the picture grows with
    // the number of sources where a pattern keeps its default height.
    l.height = static_cast<int>(l.top + l.bottom + l.rows * 150 + (l.rows - 1) * l.gap);
    l.duration = niceDuration(trace.duration);
    return l;
}

// Times in the result are seconds since the first usable line. Each start opens a span, and the
// next change of another kind with the same source and id closes it.
Trace readTrace(const std::string& text)
{
    Trace trace;
    std::optional<double> origin;
    std::set<std::string, std::less<>> known;
    // Holds the position in trace.spans of each event not yet ended. Positions stay valid while
    // the vector grows, where pointers would not; the source is in the key so that equal ids of
    // two sources stay apart.
    std::map<std::pair<std::string, std::uint64_t>, std::size_t> open;
    // Line by line in place: a copy of a large trace would double its cost.
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline makes find() return npos, which is cut back to the end of
        // the text; `at` then passes it and the loop stops.
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        auto parsed = HapticTraceOutput::parseLine(line);
        if (!parsed || !std::isfinite(parsed->timeMs)) {
            ++trace.otherLines;
            continue;
        }
        if (!origin)
            origin = parsed->timeMs;
        // Milliseconds to seconds: with a first line at 1500, one at 1750 becomes 0.25.
        double t = (parsed->timeMs - *origin) / 1000;
        // The set answers whether the name is new, while the vector keeps the order of appearance.
        if (known.insert(parsed->source).second)
            trace.sources.push_back(parsed->source);
        auto key = std::make_pair(parsed->source, parsed->eventId);
        if (parsed->kind == HapticChange::Kind::Start) {
            // The end is provisional, taken from the stated duration, and stays if no later line
            // ends the event. A negative or non-finite duration counts as 0.
            TraceSpan span{parsed->source, parsed->eventId, parsed->eventType, t,
                           t + (std::isfinite(parsed->duration) ? std::max(parsed->duration, 0.0) : 0.0),
                           parsed->intensity, parsed->sharpness};
            // Read before push_back, when the size is still the index the new span will get. A
            // second start under the same key takes over the entry, and the earlier span keeps its
            // provisional end.
            open[key] = trace.spans.size();
            trace.spans.push_back(std::move(span));
        } else if (auto it = open.find(key); it != open.end()) {
            // The real end replaces the provisional one, but never lies before the start, even if
            // the lines are out of order.
            trace.spans[it->second].end = std::max(t, trace.spans[it->second].start);
            // Once forgotten, the event is not moved by further changes with its id.
            open.erase(it);
        }
        trace.duration = std::max(trace.duration, t);
    }
    // A span that was never ended may reach past the last line, and the axis has to hold it.
    for (const auto& span : trace.spans)
        trace.duration = std::max(trace.duration, span.end);
    return trace;
}

// An image of the layout's size with `paint(cr)` drawn on it.
template <typename Paint>
cairo_surface_t* drawImage(const PlotLayout& l, Paint paint)
{
    cairo_surface_t* surface = imageSurface(l);
    cairo_t* cr = cairo_create(surface);
    paint(cr);
    cairo_destroy(cr);
    // Pending drawing must reach the pixels before the caller reads them directly.
    cairo_surface_flush(surface);
    return surface;
}

cairo_surface_t* drawPattern(const std::vector<CHHapticEvent>& events, const std::string& title)
{
    PlotLayout l = patternLayout(events);
    // The lambda may refer to locals because drawImage calls it before returning.
    return drawImage(l, [&](cairo_t* cr) { paintPattern(cr, l, events, title); });
}

cairo_surface_t* drawTrace(const Trace& trace, const std::string& title)
{
    PlotLayout l = traceLayout(trace);
    return drawImage(l, [&](cairo_t* cr) { paintTrace(cr, l, trace, title); });
}

bool writePatternPicture(const std::string& path, const std::vector<CHHapticEvent>& events, const std::string& title,
                         std::string& error)
{
    PlotLayout l = patternLayout(events);
    // The same painter as for the image in memory, so both show the same picture.
    return writePicture(path, l, [&](cairo_t* cr) { paintPattern(cr, l, events, title); }, error);
}

bool writeTracePicture(const std::string& path, const Trace& trace, const std::string& title, std::string& error)
{
    PlotLayout l = traceLayout(trace);
    return writePicture(path, l, [&](cairo_t* cr) { paintTrace(cr, l, trace, title); }, error);
}
