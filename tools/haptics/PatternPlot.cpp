// The picture of a pattern: lanes for intensity and sharpness (and audio
// volume when the pattern holds audio), each event where and as high as it
// is felt, and note lines for what the pattern leaves out.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "CHHapticPattern.h"
#include "Plot.h"

namespace {

constexpr PlotColor kSharpnessEdge{0.10, 0.45, 0.25};
constexpr PlotColor kAudioEdge{0.45, 0.45, 0.45};
// Lane numbers are positions in the list of names that paintPattern builds. Audio has to stay
// last, since that lane exists just when hasAudio() is true and the other two must not move.
constexpr int kIntensityLane = 0, kSharpnessLane = 1, kAudioLane = 2;
constexpr int kMaximumNoteLines = 8;

bool isAudio(const CHHapticEvent& e)
{
    return e.type() == kCHHapticEventTypeAudioContinuous;
}

// Cuts after the last slash, so "sounds/hit.wav" gives "hit.wav"; a path without a slash is shown
// whole.
std::string fileName(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Crowded: each event adds itself to the columns of its lane, as felt in
// each column it covers when controls shape it, else at one height.
struct CrowdedLanes {
    // One column per pixel of the image's width. Taps have columns of their own because they are
    // drawn as spikes, after the bands.
    explicit CrowdedLanes(int width)
        : intensity(width), sharpness(width), audio(width), tapIntensity(width), tapSharpness(width) {}
    PixelColumns intensity, sharpness, audio, tapIntensity, tapSharpness;
};

// `value` gives the felt value at a time in seconds. Without controls it is the same at every
// moment, so one sample at `from` does for the whole span; with them each pixel column is sampled.
void addShaped(PixelColumns& columns, const PlotCanvas& c, int lane, double from, double to, bool shaped,
               const std::function<double(double)>& value)
{
    const PlotLayout& l = c.layout();
    // The span is at least one pixel wide, so an event of no length still leaves a mark.
    double x0 = c.pixelX(from), x1 = std::max(c.pixelX(to), x0 + 1);
    if (!shaped) {
        columns.add(x0, x1, l.y(lane, unitValue(value(from))));
        return;
    }
    // Columns outside the image are skipped, which also bounds the work for an event that runs far
    // past the edge.
    for (double x = std::max(std::floor(x0), 0.0); x < x1 && x < l.width; ++x) {
        // Turns the middle of the column back into a time. With the plot from pixel 50 to 250 and
        // a duration of 2, column 100 gives 50.5 / 200 * 2 = 0.505 s. The clamp keeps the first
        // and last columns from sampling outside the event, and needs `from` to be no later than
        // `to`.
        double t = std::clamp((x + 0.5 - l.left) / (l.plotRight() - l.left) * l.duration, from, to);
        columns.add(x, x + 1, l.y(lane, unitValue(value(t))));
    }
}

// Collects all events into columns first and draws each lane once at the end, so the number of
// shapes drawn does not follow the number of events.
void paintCrowded(PlotCanvas& c, const PatternPicture& p)
{
    const PlotLayout& l = c.layout();
    CrowdedLanes lanes(l.width);
    for (const auto& e : p.events()) {
        const double t0 = e.relativeTime(), t1 = t0 + CHHapticPattern::playedDuration(e);
        const float intensity = PatternPicture::intensityOf(e), sharpness = PatternPicture::sharpnessOf(e);
        // A tap is felt at a single moment, so its controls are sampled once, at its start, and it
        // takes a single position with no width.
        if (e.type() == kCHHapticEventTypeHapticTransient) {
            double x = c.pixelX(t0);
            lanes.tapIntensity.add(x, x, l.y(kIntensityLane, unitValue(p.intensityAt(intensity, t0))));
            lanes.tapSharpness.add(x, x, l.y(kSharpnessLane, unitValue(p.sharpnessAt(sharpness, t0))));
        } else if (e.type() == kCHHapticEventTypeHapticContinuous) {
            addShaped(lanes.intensity, c, kIntensityLane, t0, t1, p.hapticsShaped(),
                      [&](double t) { return p.intensityAt(intensity, t); });
            addShaped(lanes.sharpness, c, kSharpnessLane, t0, t1, p.hapticsShaped(),
                      [&](double t) { return p.sharpnessAt(sharpness, t); });
        } else if (isAudio(e)) {
            const float volume = PatternPicture::volumeOf(e);
            addShaped(lanes.audio, c, kAudioLane, t0, t1, p.audioShaped(), [&](double t) { return p.volumeAt(volume, t); });
        }
    }
    // A negative duration counts as 0, which keeps the end from falling before the start.
    for (const auto& a : p.audioFiles())
        addShaped(lanes.audio, c, kAudioLane, a.time, a.time + std::max(a.duration, 0.0), p.audioShaped(),
                  [&](double t) { return p.volumeAt(a.volume, t); });
    c.bands(kIntensityLane, lanes.intensity, kIntensityBand, kBandEdge);
    c.bands(kSharpnessLane, lanes.sharpness, kSharpnessBand, kSharpnessEdge);
    // Without audio the layout has two lanes, and there is no third one to draw in.
    if (p.hasAudio())
        c.bands(kAudioLane, lanes.audio, kAudioBand, kAudioEdge);
    // Spikes go last so that a band cannot cover a tap.
    c.spikes(kIntensityLane, lanes.tapIntensity);
    c.spikes(kSharpnessLane, lanes.tapSharpness);
}

// A band as felt: shaped by the controls, with the value as written dashed.
void feltBand(PlotCanvas& c, int lane, double from, double to, bool shaped, float written,
              const std::function<double(double)>& felt, PlotColor fill, PlotColor edge)
{
    const double x0 = c.pixelX(from), x1 = c.pixelX(to);
    if (!shaped) {
        c.band(lane, x0, x1, written, fill, edge);
        return;
    }
    c.shapedBand(lane, from, to, felt, fill, edge);
    c.dashed(lane, x0, x1, written, kAxis);
}

// Draws each event as its own shape, in three passes: bands of the pattern's events, then audio
// files, then taps.
void paintEach(PlotCanvas& c, const PatternPicture& p)
{
    const PlotLayout& l = c.layout();
    // Bands first, spikes over them: a tap inside a continuous event stays visible.
    for (const auto& e : p.events()) {
        const double t0 = e.relativeTime(), t1 = t0 + CHHapticPattern::playedDuration(e);
        if (e.type() == kCHHapticEventTypeHapticContinuous) {
            const float intensity = PatternPicture::intensityOf(e), sharpness = PatternPicture::sharpnessOf(e);
            // hapticsShaped() is true when either haptic control is present, so a file with just
            // an intensity curve also takes the shaped path for sharpness, where the felt value
            // equals the written one.
            feltBand(c, kIntensityLane, t0, t1, p.hapticsShaped(), intensity,
                     [&](double t) { return p.intensityAt(intensity, t); }, kIntensityBand, kBandEdge);
            feltBand(c, kSharpnessLane, t0, t1, p.hapticsShaped(), sharpness,
                     [&](double t) { return p.sharpnessAt(sharpness, t); }, kSharpnessBand, kSharpnessEdge);
        } else if (isAudio(e)) {
            const float volume = PatternPicture::volumeOf(e);
            feltBand(c, kAudioLane, t0, t1, p.audioShaped(), volume, [&](double t) { return p.volumeAt(volume, t); },
                     kAudioBand, kAudioEdge);
        }
    }
    for (const auto& a : p.audioFiles()) {
        const double end = a.time + std::max(a.duration, 0.0);
        feltBand(c, kAudioLane, a.time, end, p.audioShaped(), a.volume,
                 [&](double t) { return p.volumeAt(a.volume, t); }, kAudioBand, kAudioEdge);
        // Edged, so it stands apart from audio it overlaps; named by its
        // file, as what is heard is in the file, not in the pattern.
        c.set(kAudioEdge);
        cairo_set_line_width(c.cr(), 1.5);
        // One upright line at each end, from the bottom of the lane up to the volume felt at that
        // moment; under a curve the two can differ in height.
        for (double t : {a.time, end}) {
            cairo_move_to(c.cr(), c.pixelX(t), l.y(kAudioLane, 0));
            cairo_line_to(c.cr(), c.pixelX(t), l.y(kAudioLane, unitValue(p.volumeAt(a.volume, t))));
        }
        cairo_stroke(c.cr());
        c.text(c.pixelX(a.time) + 4, l.laneBottom(kAudioLane) - 6, "\u266A " + fileName(a.path), 11);
    }
    for (const auto& e : p.events()) {
        if (e.type() != kCHHapticEventTypeHapticTransient)
            continue;
        const double t = e.relativeTime();
        c.spike(kIntensityLane, t, p.intensityAt(PatternPicture::intensityOf(e), t));
        c.spike(kSharpnessLane, t, p.sharpnessAt(PatternPicture::sharpnessOf(e), t));
    }
}

// The names in `lanes` must come in the order of the lane constants, and the audio name is added
// under the same hasAudio() test that patternLayout uses for the lane count; if the two differed,
// names and lanes would not match.
void paintPattern(PlotCanvas& c, const PatternPicture& p, const std::string& title)
{
    std::vector<std::string> lanes = {"intensity", "sharpness"};
    std::vector<LegendEntry> legend = {{LegendEntry::Kind::Band, kIntensityBand, "continuous"},
                                       {LegendEntry::Kind::Spike, kTapSpike, "tap"}};
    if (p.hasAudio()) {
        lanes.push_back("audio volume");
        legend.push_back({LegendEntry::Kind::Band, kAudioBand, "audio (\u266A a file)"});
    }
    if (p.hapticsShaped() || p.audioShaped())
        legend.push_back({LegendEntry::Kind::Dashed, kAxis, "as written, before curves and parameters"});
    // The frame is drawn before the events, so bands and spikes lie over it.
    c.frame(title, lanes, legend, p.notes());
    // The count takes in audio files as well as events, since both need room.
    if (crowded(c.layout(), p.eventCount()))
        paintCrowded(c, p);
    else
        paintEach(c, p);
}

} // namespace

// Settles lane count, note lines and time span before anything is painted, because the canvas is
// made from the result.
PlotLayout patternLayout(const PatternPicture& picture)
{
    PlotLayout l;
    l.lanes = picture.hasAudio() ? 3 : 2;
    // The count is of the lines noteLinesOf makes from the notes, held to the maximum so that a
    // file with many notes does not push the image's height up without end.
    l.noteLines = std::min<int>(kMaximumNoteLines, static_cast<int>(noteLinesOf(picture.notes()).size()));
    double end = 0;
    // Times that are not finite are passed over; a single infinite one would otherwise make the
    // whole axis infinite.
    auto reach = [&](double time, double duration) {
        if (std::isfinite(time) && std::isfinite(duration))
            end = std::max(end, time + duration);
    };
    for (const auto& e : picture.events())
        reach(e.relativeTime(), CHHapticPattern::playedDuration(e));
    // The same raising of negative durations to 0 as in the painting, so the axis ends where the
    // drawn shapes do.
    for (const auto& a : picture.audioFiles())
        reach(a.time, std::max(a.duration, 0.0));
    l.duration = niceDuration(end);
    return l;
}

// Shares patternLayout and paintPattern with writePatternPicture, so the image in memory and the
// one in a file show the same content.
cairo_surface_t* drawPattern(const PatternPicture& picture, const std::string& title)
{
    PlotLayout l = patternLayout(picture);
    return drawImage(l, [&](PlotCanvas& c) { paintPattern(c, picture, title); });
}

bool writePatternPicture(const std::string& path, const PatternPicture& picture, const std::string& title,
                         std::string& error)
{
    PlotLayout l = patternLayout(picture);
    return writePicture(path, l, [&](PlotCanvas& c) { paintPattern(c, picture, title); }, error);
}
