/*
 * Draws the parts of a haptics picture on a cairo context, placed by a layout. frame() comes
 * first, since it paints the background over everything; the shapes then go over it in the order
 * they are called. Text is either shown by cairo or, in SVG mode, collected as text elements in
 * m_svgText while the shapes still go to cairo. Some shapes take seconds and convert them with
 * pixelX, others take pixel positions that are ready to use. The column-based shapes serve
 * pictures with more items than the plot has pixel columns, which crowded() decides.
 */
#include "PlotCanvas.h"

#include "PlotText.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr PlotColor kText{0.15, 0.15, 0.15};
// Enough to hide line ends and tap heads, and small enough for cairo's fixed-point coordinates,
// which wrap around far outside the picture.
constexpr double kBeside = 16; // how far beside the picture a shape may reach

// Rounded to milliseconds because tick times are sums of steps; %g then drops trailing zeros, so
// 0.5 reads "0.5 s".
std::string secondsLabel(double t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", std::round(t * 1000) / 1000);
    return text;
}

// Must run before any measuring, because widthOf uses whatever font the context holds.
void selectFont(cairo_t* cr, double size, bool bold)
{
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// The advance, unlike the ink width, counts the space around the glyphs, so text placed after it
// keeps its distance.
double widthOf(cairo_t* cr, const std::string& s)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s.c_str(), &extents);
    return extents.x_advance;
}

} // namespace

// No reference is taken on the context, so it has to outlive the canvas.
PlotCanvas::PlotCanvas(cairo_t* cr, const PlotLayout& layout, bool svgText)
    : m_cr(cr), m_layout(layout), m_svg(svgText)
{
}

void PlotCanvas::set(PlotColor c)
{
    cairo_set_source_rgb(m_cr, c.r, c.g, c.b);
}

void PlotCanvas::text(double x, double y, std::string_view raw, double size, Align align, bool bold)
{
    // Measured, drawn and escaped text all start from this form, not from the raw string.
    const std::string s = shownText(raw);
    selectFont(m_cr, size, bold);
    // Nothing is drawn in this mode; alignment is left to text-anchor, so the width need not be
    // measured.
    if (m_svg) {
        char at[96];
        std::snprintf(at, sizeof at, "<text x=\"%.2f\" y=\"%.2f\" font-size=\"%g\"%s%s", x, y, size,
                      align == Align::Centre ? " text-anchor=\"middle\"" : align == Align::Right ? " text-anchor=\"end\"" : "",
                      bold ? " font-weight=\"bold\"" : "");
        // Escaping keeps characters such as < and & in a title from breaking the markup.
        m_svgText += std::string(at) + ">" + xmlEscaped(s) + "</text>\n";
        return;
    }
    // For a text 40 wide at x 100, Centre starts it at 80 and Right at 60.
    if (align != Align::Left)
        x -= widthOf(m_cr, s) / (align == Align::Centre ? 2 : 1);
    set(kText);
    cairo_move_to(m_cr, x, y);
    cairo_show_text(m_cr, s.c_str());
}

void PlotCanvas::frame(const std::string& title, const std::vector<std::string>& laneNames,
                       const std::vector<LegendEntry>& legend, const std::vector<std::string>& notes)
{
    const PlotLayout& l = m_layout;
    set(kBackground);
    // Fills the whole surface and would wipe out any shape drawn earlier.
    cairo_paint(m_cr);
    text(l.left, 26, title, 15);

    // The legend, in one line under the title.
    double x = l.left, y = 50;
    for (const auto& entry : legend) {
        cairo_set_line_width(m_cr, 2);
        set(entry.color);
        // Every sample fits in the 14 pixels right of x, which leaves 5 before the label.
        switch (entry.kind) {
        case LegendEntry::Kind::Band:
            cairo_rectangle(m_cr, x, y - 9, 14, 10);
            cairo_fill(m_cr);
            break;
        case LegendEntry::Kind::Spike:
            cairo_set_line_width(m_cr, 3);
            cairo_move_to(m_cr, x + 7, y + 1);
            cairo_line_to(m_cr, x + 7, y - 8);
            cairo_stroke(m_cr);
            break;
        case LegendEntry::Kind::Mark:
            cairo_move_to(m_cr, x, y - 4);
            cairo_line_to(m_cr, x + 14, y - 4);
            cairo_stroke(m_cr);
            break;
        case LegendEntry::Kind::Dashed: {
            const double dash[] = {4, 3};
            cairo_set_dash(m_cr, dash, 2, 0);
            cairo_move_to(m_cr, x, y - 4);
            cairo_line_to(m_cr, x + 14, y - 4);
            cairo_stroke(m_cr);
            // The dash pattern belongs to the context, so without this reset all later lines would
            // be dashed.
            cairo_set_dash(m_cr, nullptr, 0, 0);
            break;
        }
        case LegendEntry::Kind::OpenEnd:
            cairo_move_to(m_cr, x + 4, y - 9);
            cairo_line_to(m_cr, x + 12, y - 4);
            cairo_line_to(m_cr, x + 4, y + 1);
            cairo_stroke(m_cr);
            break;
        }
        text(x + 19, y, entry.label, 11);
        selectFont(m_cr, 11, false);
        // Sample and space take 19, then the label, then 18 up to the next entry: a label 60 wide
        // moves x on by 97.
        x += 19 + widthOf(m_cr, shownText(entry.label)) + 18;
    }

    const double step = tickStep(l.duration);
    const double plotWidth = l.plotRight() - l.left;
    for (int lane = 0; lane < l.lanes; ++lane) {
        cairo_set_line_width(m_cr, 1);
        set(kGrid);
        // Leaves out both ends of the axis, where the lane's frame is drawn anyway; the tolerance
        // catches a last step that falls a hair short of the duration.
        for (double t = step; t < l.duration - 1e-9; t += step) {
            // The half pixel centres a one-pixel line on a pixel, which keeps it sharp.
            cairo_move_to(m_cr, std::round(l.x(t)) + 0.5, l.laneTop(lane));
            cairo_line_to(m_cr, std::round(l.x(t)) + 0.5, l.laneBottom(lane));
        }
        for (double v : {0.25, 0.5, 0.75, 1.0}) {
            cairo_move_to(m_cr, l.left, std::round(l.y(lane, v)) + 0.5);
            cairo_line_to(m_cr, l.plotRight(), std::round(l.y(lane, v)) + 0.5);
        }
        cairo_stroke(m_cr);
        set(kAxis);
        cairo_rectangle(m_cr, l.left + 0.5, l.laneTop(lane) + 0.5, plotWidth - 1, l.laneHeight - 1);
        for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            cairo_move_to(m_cr, l.left - 4, std::round(l.y(lane, v)) + 0.5);
            cairo_line_to(m_cr, l.left, std::round(l.y(lane, v)) + 0.5);
        }
        // Frame and scale ticks are one path and one stroke, after the grid, so they lie over its
        // line ends.
        cairo_stroke(m_cr);
        // A lane without a name is left unlabelled, and the index stays in range.
        if (lane < static_cast<int>(laneNames.size()))
            text(l.left, l.laneTop(lane) - 6, laneNames[lane], 12);
        for (auto [v, label] : {std::pair{0.0, "0"}, {0.25, "0.25"}, {0.5, "0.5"}, {0.75, "0.75"}, {1.0, "1"}})
            text(l.left - 7, l.y(lane, v) + 4, label, 10, Align::Right);
    }

    const double axisY = l.axisY();
    cairo_set_line_width(m_cr, 1);
    set(kAxis);
    for (double t = 0; t <= l.duration + 1e-9; t += step) {
        cairo_move_to(m_cr, std::round(l.x(t)) + 0.5, axisY);
        cairo_line_to(m_cr, std::round(l.x(t)) + 0.5, axisY + 5);
    }
    // Stroked before the labels, because text() changes the colour and the current point; hence
    // the second loop over the same ticks.
    cairo_stroke(m_cr);
    for (double t = 0; t <= l.duration + 1e-9; t += step)
        text(l.x(t), axisY + 19, secondsLabel(t), 11, Align::Centre);
    text(l.plotRight(), axisY + 36, "time", 11, Align::Right);

    const auto lines = noteLinesOf(notes);
    // A negative count would turn into a huge unsigned number.
    const std::size_t room = static_cast<std::size_t>(std::max(l.noteLines, 0));
    selectFont(m_cr, 11, false);
    for (std::size_t i = 0; i < lines.size() && i < room; ++i) {
        // If the lines do not fit, the last one gives way to a count of the notes from there on:
        // with 5 notes and lines[i].first at 2, it speaks of 3 more. Other lines are shortened to
        // a width that leaves half the left margin free on each side.
        std::string line = i + 1 == room && lines.size() > room
                               ? "\u2026 and " + countOf(notes.size() - lines[i].first, "more note") + ", all listed on stderr"
                               : fitted(shownText(lines[i].second), l.width - l.left,
                                        [&](const std::string& t) { return widthOf(m_cr, t); });
        text(l.left / 2, l.noteY(static_cast<int>(i)), line, 11);
    }
}

// NaN is handled apart because std::clamp would return it unchanged.
double PlotCanvas::pixelX(double seconds) const
{
    double x = m_layout.x(seconds);
    return std::isnan(x) ? -kBeside : std::clamp(x, -kBeside, m_layout.width + kBeside);
}

void PlotCanvas::band(int lane, double x0, double x1, double value, PlotColor fill, PlotColor edge)
{
    // Keeps very short events visible; it has to precede the drawing, as both fill and edge use
    // x1.
    x1 = std::max(x1, x0 + 1);
    double base = m_layout.y(lane, 0), top = m_layout.y(lane, unitValue(value));
    set(fill);
    cairo_rectangle(m_cr, x0, top, x1 - x0, base - top);
    cairo_fill(m_cr);
    set(edge);
    cairo_set_line_width(m_cr, 2);
    cairo_move_to(m_cr, x0, top);
    cairo_line_to(m_cr, x1, top);
    cairo_stroke(m_cr);
}

// Asks `value` for the height at each moment, given in seconds on the picture's time axis. `from`
// must not be greater than `to`, as std::clamp requires.
void PlotCanvas::shapedBand(int lane, double from, double to, const std::function<double(double)>& value,
                            PlotColor fill, PlotColor edge)
{
    const PlotLayout& l = m_layout;
    const double x0 = pixelX(from), x1 = std::max(pixelX(to), x0 + 1);
    const double base = l.y(lane, 0);
    auto top = [&](double x, double t) { cairo_line_to(m_cr, x, l.y(lane, unitValue(value(t)))); };
    // One point per pixel column: the picture cannot show more, and a
    // long event costs no more than its width.
    auto outline = [&] {
        // The ends are taken exactly and whole pixels between them: from 100.4 to 103 the points
        // are 100.4, 101, 102 and 103.
        top(x0, from);
        // Turns the pixel back into seconds, the reverse of the layout's x(). The clamp keeps
        // rounding, or the widening to one pixel, from asking for a moment outside the event.
        for (double x = std::floor(x0) + 1; x < x1; ++x)
            top(x, std::clamp((x - l.left) / (l.plotRight() - l.left) * l.duration, from, to));
        top(x1, to);
    };
    set(fill);
    cairo_move_to(m_cr, x0, base);
    outline();
    cairo_line_to(m_cr, x1, base);
    cairo_close_path(m_cr);
    cairo_fill(m_cr);
    set(edge);
    cairo_set_line_width(m_cr, 2);
    // With no current point, the outline's first cairo_line_to acts as a move, so the edge follows
    // the top without a side down to the base.
    cairo_new_path(m_cr);
    outline();
    cairo_stroke(m_cr);
}

void PlotCanvas::dashed(int lane, double x0, double x1, double value, PlotColor color)
{
    const double dash[] = {4, 3};
    set(color);
    cairo_set_line_width(m_cr, 1.5);
    cairo_set_dash(m_cr, dash, 2, 0);
    cairo_move_to(m_cr, x0, m_layout.y(lane, unitValue(value)));
    cairo_line_to(m_cr, std::max(x1, x0 + 1), m_layout.y(lane, unitValue(value)));
    cairo_stroke(m_cr);
    // Back to solid lines for whatever is drawn next.
    cairo_set_dash(m_cr, nullptr, 0, 0);
}

void PlotCanvas::spike(int lane, double at, double value)
{
    double x = pixelX(at), top = m_layout.y(lane, unitValue(value));
    set(kTapSpike);
    cairo_set_line_width(m_cr, 3);
    cairo_move_to(m_cr, x, m_layout.y(lane, 0));
    cairo_line_to(m_cr, x, top);
    cairo_stroke(m_cr);
    // The stroke has emptied the path, so the circle is not joined to the stem.
    cairo_arc(m_cr, x, top, 4, 0, 2 * M_PI);
    cairo_fill(m_cr);
}

void PlotCanvas::openEnd(int lane, double value)
{
    // Halfway up the band, so that the arrow sits inside it, with its tip just within the plot's
    // right edge.
    double x = m_layout.plotRight() - 2, y = m_layout.y(lane, unitValue(value) / 2);
    cairo_move_to(m_cr, x - 9, y - 6);
    cairo_line_to(m_cr, x, y);
    cairo_line_to(m_cr, x - 9, y + 6);
    cairo_close_path(m_cr);
    set(kBackground);
    // Keeps the path, so that the same triangle can be outlined next.
    cairo_fill_preserve(m_cr);
    set(kOpenEnd);
    cairo_set_line_width(m_cr, 2);
    cairo_stroke(m_cr);
}

// Each level holds from its time until the next one, and the last to the right edge. The pairs
// must be in order of time, as they are not sorted here.
void PlotCanvas::steps(int lane, const std::vector<std::pair<double, float>>& levels, PlotColor fill, PlotColor edge)
{
    if (levels.empty())
        return;
    const double base = m_layout.y(lane, 0), right = m_layout.plotRight();
    auto at = [&](std::size_t i) { return std::min(pixelX(levels[i].first), right); };
    auto outline = [&] {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            double y = m_layout.y(lane, unitValue(levels[i].second));
            // The line to the next level's first point starts at the same x and so draws the
            // upright of the step: 0.2 from 0 s and 0.8 from 1 s give a rise at 1 s.
            cairo_line_to(m_cr, at(i), y);
            cairo_line_to(m_cr, i + 1 < levels.size() ? at(i + 1) : right, y);
        }
    };
    set(fill);
    cairo_move_to(m_cr, at(0), base);
    outline();
    cairo_line_to(m_cr, right, base);
    cairo_close_path(m_cr);
    cairo_fill(m_cr);
    set(edge);
    cairo_set_line_width(m_cr, 2);
    // Begins at the base, so the first rise is edged as well; the drop at the right edge is not,
    // since the levels go on.
    cairo_move_to(m_cr, at(0), base);
    outline();
    cairo_stroke(m_cr);
}

void PlotCanvas::bands(int lane, const PixelColumns& columns, PlotColor fill, PlotColor edge)
{
    const double base = m_layout.y(lane, 0);
    set(fill);
    // Runs arrive as pixel columns with `to` one past the last, so to - from is the width.
    // Neighbours of equal height become one rectangle, which keeps an SVG small.
    columns.forEachHighest([&](int from, int to, int top) { cairo_rectangle(m_cr, from, top, to - from, base - top); });
    cairo_fill(m_cr);
    set(edge);
    cairo_set_line_width(m_cr, 2);
    columns.forEachHighest([&](int from, int to, int top) {
        cairo_move_to(m_cr, from, top);
        cairo_line_to(m_cr, to, top);
    });
    cairo_stroke(m_cr);
}

void PlotCanvas::spikes(int lane, const PixelColumns& columns)
{
    const double base = m_layout.y(lane, 0);
    set(kTapSpike);
    cairo_set_line_width(m_cr, 3);
    // Runs are split into single columns, as each needs its own stem.
    columns.forEachHighest([&](int from, int to, int top) {
        for (int c = from; c < to; ++c) {
            cairo_move_to(m_cr, c + 0.5, base);
            cairo_line_to(m_cr, c + 0.5, top);
        }
    });
    cairo_stroke(m_cr);
    columns.forEachHighest([&](int from, int to, int top) {
        for (int c = from; c < to; ++c) {
            // Starts each circle separately; otherwise cairo would link it to the one before.
            cairo_new_sub_path(m_cr);
            cairo_arc(m_cr, c + 0.5, top, 4, 0, 2 * M_PI);
        }
    });
    cairo_fill(m_cr);
}

void PlotCanvas::marks(const PixelColumns& columns)
{
    set(kSharpnessMark);
    cairo_set_line_width(m_cr, 1.5);
    auto line = [&](int from, int to, int row) {
        cairo_move_to(m_cr, from, row + 0.5);
        cairo_line_to(m_cr, to, row + 0.5);
    };
    // Both lines share a stroke, so a column with a single value shows one mark.
    columns.forEachHighest(line);
    columns.forEachLowest(line);
    cairo_stroke(m_cr);
}

// Infinite values count as 0 just as NaN does, not as full height.
double unitValue(double v)
{
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// Strictly more: as many items as columns are still drawn one by one. A plot without width counts
// as 0 columns, so one item is enough to crowd it.
bool crowded(const PlotLayout& l, std::size_t items)
{
    return items > static_cast<std::size_t>(std::max(0.0, l.plotRight() - l.left));
}

