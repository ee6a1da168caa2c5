// The picture of a trace: each output (source) is a pair of lanes over one
// time axis. A device's: intensity above, sharpness below, each played event
// a bar from its start to its end. A controller's: its heavy and its light
// motor's level, as steps. An event the trace never ended runs to the right
// edge and ends in an open arrow.
#include <algorithm>
#include <cmath>
#include <set>

#include "Plot.h"

namespace {


// A prefix match, so different event types beginning with "Audio" count, unlike isTap, which wants
// the exact name.
bool isAudio(const TraceSpan& s)
{
    return s.eventType.rfind("Audio", 0) == 0;
}

bool isTap(const TraceSpan& s)
{
    return s.eventType == "HapticTransient";
}

// Source n owns lanes 2n and 2n + 1, so source 2 draws in 4 and 5. paintTrace pushes the lane
// names in this order and traceLayout counts two lanes a source; all three must change together.
int upperLane(std::size_t source)
{
    return static_cast<int>(source) * 2;
}

// Steps merged per pixel column when there are more changes than columns.
void crowdedSteps(PlotCanvas& c, int lane, const std::vector<std::pair<double, float>>& levels, PlotColor fill,
                  PlotColor edge)
{
    const PlotLayout& l = c.layout();
    PixelColumns columns(l.width);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        double x0 = std::min(c.pixelX(levels[i].first), l.plotRight());
        double x1 = i + 1 < levels.size() ? std::min(c.pixelX(levels[i + 1].first), l.plotRight()) : l.plotRight();
        // The last level runs to the plot's right edge; max keeps a range from running backwards
        // when the next change carries an earlier time.
        columns.add(x0, std::max(x0, x1), l.y(lane, unitValue(levels[i].second)));
    }
    c.bands(lane, columns, fill, edge);
}

void paintMotors(PlotCanvas& c, std::size_t source, const TraceSource& s)
{
    const int lane = upperLane(source);
    // The longer of the two lists decides, so both motors are drawn in the same manner.
    if (crowded(c.layout(), std::max(s.heavy.size(), s.light.size()))) {
        crowdedSteps(c, lane, s.heavy, kHeavyMotor, kHeavyEdge);
        crowdedSteps(c, lane + 1, s.light, kLightMotor, kLightEdge);
    } else {
        c.steps(lane, s.heavy, kHeavyMotor, kHeavyEdge);
        c.steps(lane + 1, s.light, kLightMotor, kLightEdge);
    }
}

// Each row's played events, by kind, and its sharpness.
struct CrowdedRow {
    explicit CrowdedRow(int width) : continuous(width), audio(width), taps(width), sharpness(width) {}
    PixelColumns continuous, audio, taps, sharpness;
};

void paintCrowdedSpans(PlotCanvas& c, const Trace& trace)
{
    const PlotLayout& l = c.layout();
    // Sources with motors get a row too, left empty, so span.source can index this directly.
    std::vector<CrowdedRow> rows(trace.sources.size(), CrowdedRow(l.width));
    for (const auto& span : trace.spans) {
        if (trace.sources[span.source].hasMotors())
            continue;
        CrowdedRow& r = rows[span.source];
        const int lane = upperLane(span.source);
        // At least one pixel wide, so an event that starts and ends at the same time is still
        // added with a width.
        double x0 = c.pixelX(span.start), x1 = std::max(span.open ? l.plotRight() : c.pixelX(span.end), x0 + 1);
        (isAudio(span) ? r.audio : isTap(span) ? r.taps : r.continuous).add(x0, x1, l.y(lane, unitValue(span.intensity)));
        r.sharpness.add(x0, x1, l.y(lane + 1, unitValue(span.sharpness)));
    }
    // Drawn only after all spans are collected. Taps come last in the upper lane, so they stay
    // visible over the continuous and audio bands.
    for (std::size_t source = 0; source < rows.size(); ++source) {
        const int lane = upperLane(source);
        c.bands(lane, rows[source].continuous, kIntensityBand, kBandEdge);
        c.bands(lane, rows[source].audio, kAudioBand, kBandEdge);
        c.bands(lane, rows[source].taps, kTapSpike, kTapSpike);
        c.bands(lane + 1, rows[source].sharpness, kSharpnessBand, kSharpnessMark);
        c.marks(rows[source].sharpness);
    }
}

// Draws spans in the order they were read, so a later bar goes over an earlier one where they
// overlap. Unlike in the crowded picture, a tap keeps its own colour in the sharpness lane too.
void paintEachSpan(PlotCanvas& c, const Trace& trace)
{
    const PlotLayout& l = c.layout();
    std::set<int> saidOpen;
    for (const auto& span : trace.spans) {
        if (trace.sources[span.source].hasMotors())
            continue;
        const int lane = upperLane(span.source);
        const bool tap = isTap(span);
        // An open span is drawn to the plot's edge and not to span.end, which is just the trace's
        // last time.
        const double x0 = c.pixelX(span.start), x1 = span.open ? l.plotRight() : c.pixelX(span.end);
        c.band(lane, x0, x1, span.intensity, isAudio(span) ? kAudioBand : tap ? kTapSpike : kIntensityBand,
               tap ? kTapSpike : kBandEdge);
        c.band(lane + 1, x0, x1, span.sharpness, tap ? kTapSpike : kSharpnessBand, kSharpnessMark);
        if (!span.open)
            continue;
        for (int at : {lane, lane + 1}) {
            c.openEnd(at, at == lane ? span.intensity : span.sharpness);
            // Said once per lane, so open events do not write over each other.
            if (saidOpen.insert(at).second)
                c.text(l.plotRight(), l.laneTop(at) - 6, "\u25B7 no end in the trace", 11, PlotCanvas::Align::Right);
        }
    }
}

void paintTrace(PlotCanvas& c, const Trace& trace, const std::string& title)
{
    std::vector<std::string> lanes;
    bool motors = false, audio = false;
    for (const auto& s : trace.sources) {
        motors = motors || s.hasMotors();
        lanes.push_back(s.name + (s.hasMotors() ? ": heavy motor" : ": intensity"));
        lanes.push_back(s.name + (s.hasMotors() ? ": light motor" : ": sharpness"));
    }
    for (const auto& span : trace.spans)
        audio = audio || isAudio(span);
    std::vector<LegendEntry> legend = {{LegendEntry::Kind::Band, kIntensityBand, "continuous"},
                                       {LegendEntry::Kind::Band, kTapSpike, "tap"}};
    if (audio)
        legend.push_back({LegendEntry::Kind::Band, kAudioBand, "audio"});
    legend.push_back({LegendEntry::Kind::Band, kSharpnessBand, "sharpness"});
    if (motors) {
        legend.push_back({LegendEntry::Kind::Band, kHeavyMotor, "heavy motor"});
        legend.push_back({LegendEntry::Kind::Band, kLightMotor, "light motor"});
    }
    if (trace.hasOpenSpans)
        legend.push_back({LegendEntry::Kind::OpenEnd, kOpenEnd, "started, no end in the trace"});
    // The frame paints the background, so it must come before anything is drawn in the lanes.
    c.frame(title, lanes, legend, {});
    for (std::size_t source = 0; source < trace.sources.size(); ++source)
        if (trace.sources[source].hasMotors())
            paintMotors(c, source, trace.sources[source]);
    if (crowded(c.layout(), trace.spans.size()))
        paintCrowdedSpans(c, trace);
    else
        paintEachSpan(c, trace);
}

} // namespace

// An empty trace still gets one pair of lanes, since the axis hangs below the last lane. For a
// trace of 2 s with an open span the padded end is 2.11 s; at most ten ticks means steps of 0.5 s,
// so the axis ends at 2.5 s.
PlotLayout traceLayout(const Trace& trace)
{
    PlotLayout l;
    l.lanes = 2 * std::max<int>(1, static_cast<int>(trace.sources.size()));
    l.laneHeight = 90;
    l.gap = 30;
    l.lanesPerGroup = 2;
    l.groupGap = 14;
    // Room past the last line, so an event still playing shows it goes on.
    l.duration = niceDuration(trace.hasOpenSpans ? trace.duration * 1.05 + 0.01 : trace.duration);
    return l;
}

// The canvas keeps only a reference to this local layout, which holds because drawImage paints
// before it returns.
cairo_surface_t* drawTrace(const Trace& trace, const std::string& title)
{
    PlotLayout l = traceLayout(trace);
    return drawImage(l, [&](PlotCanvas& c) { paintTrace(c, trace, title); });
}

// Uses the same layout and painter as drawTrace, so a file and an image of one trace show the same
// picture.
bool writeTracePicture(const std::string& path, const Trace& trace, const std::string& title, std::string& error)
{
    PlotLayout l = traceLayout(trace);
    return writePicture(path, l, [&](PlotCanvas& c) { paintTrace(c, trace, title); }, error);
}
