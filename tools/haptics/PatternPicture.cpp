/*
 * Sorts a file's controls into three timelines and works out what an event is felt as at a given
 * moment. The constructor does the routing and ordering once; after that nothing changes the
 * object. The static readers give the value written in an event, and intensityAt, sharpnessAt and
 * volumeAt combine that value with what valueAt finds in the matching timeline.
 */
#include "PatternPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "HapticScheduler.h"

namespace {

// %g drops trailing zeros and keeps six significant digits, so 1.50 becomes "1.5 s".
std::string seconds(double t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", t);
    return text;
}

} // namespace

PatternPicture::PatternPicture(std::vector<CHHapticEvent> events, std::vector<AhapAudioFile> audioFiles,
                               std::vector<AhapControl> controls, std::vector<std::string> notes)
    : m_events(std::move(events)), m_audioFiles(std::move(audioFiles)), m_notes(std::move(notes))
{
    for (auto& control : controls) {
        // The identifier picks the timeline; a control with any other identifier has none and
        // turns into a note.
        Timeline* timeline = control.parameterID == "HapticIntensityControl" ? &m_intensity
                             : control.parameterID == "HapticSharpnessControl" ? &m_sharpness
                             : control.parameterID == "AudioVolumeControl"     ? &m_volume
                                                                               : nullptr;
        if (timeline)
            timeline->push_back(std::move(control));
        else
            m_notes.push_back("not drawn: " + control.parameterID + " from " + seconds(control.time) +
                              " (the picture shows intensity, sharpness and volume)");
    }
    // valueAt searches by start time and takes the last entry that has started. Being stable, the
    // sort lets the later one in the file win when two start together.
    for (Timeline* timeline : {&m_intensity, &m_sharpness, &m_volume})
        std::stable_sort(timeline->begin(), timeline->end(),
                         [](const AhapControl& a, const AhapControl& b) { return a.time < b.time; });
}

bool PatternPicture::hasAudio() const
{
    return !m_audioFiles.empty() || std::any_of(m_events.begin(), m_events.end(), [](const CHHapticEvent& e) {
               return e.type() == kCHHapticEventTypeAudioContinuous;
           });
}

namespace {

// The loop does not stop at the first match, so the last of several parameters with the same
// identifier counts.
float parameterOf(const CHHapticEvent& e, const std::string& id, float fallback)
{
    for (const auto& p : e.eventParameters())
        if (p.parameterID() == id)
            fallback = p.value();
    return fallback;
}

} // namespace

float PatternPicture::intensityOf(const CHHapticEvent& e)
{
    return parameterOf(e, kCHHapticEventParameterIDHapticIntensity, kDefaultHapticIntensity);
}

float PatternPicture::sharpnessOf(const CHHapticEvent& e)
{
    return parameterOf(e, kCHHapticEventParameterIDHapticSharpness, kDefaultHapticSharpness);
}

float PatternPicture::volumeOf(const CHHapticEvent& e)
{
    return parameterOf(e, "AudioVolume", 1);
}

// Finds the latest control started at or before `t`, then its value at the time since that start.
// Before the first start the fallback applies. With points (0, 0.2) and (2, 1.0) on a curve
// starting at 3, t = 3.5 gives a local time of 0.5 and a value of 0.2 + 0.8 * 0.25 = 0.4.
double PatternPicture::valueAt(const Timeline& timeline, double t, double fallback)
{
    auto after = std::upper_bound(timeline.begin(), timeline.end(), t,
                                  [](double at, const AhapControl& c) { return at < c.time; });
    if (after == timeline.begin())
        return fallback;
    const auto& points = std::prev(after)->points;
    const double local = t - std::prev(after)->time;
    auto next = std::upper_bound(points.begin(), points.end(), local,
                                 [](double at, const std::pair<double, float>& p) { return at < p.first; });
    if (next == points.begin())
        return points.front().second;
    if (next == points.end())
        return points.back().second;
    const auto& [t0, v0] = *std::prev(next);
    const auto& [t1, v1] = *next;
    // upper_bound makes t1 greater than `local` and t0 at most `local`, so the divisor is above
    // zero even where points share a time.
    return v0 + (v1 - v0) * ((local - t0) / (t1 - t0));
}

// The fallback of 1 leaves the written value as it is where no control has started yet.
double PatternPicture::intensityAt(float written, double t) const
{
    return std::clamp(written * valueAt(m_intensity, t, 1), 0.0, 1.0);
}

double PatternPicture::sharpnessAt(float written, double t) const
{
    // Sharpness is shifted, not scaled, hence the fallback of 0. A written 0.9 with a control at
    // 0.3 adds up to 1.2 and is held at 1.
    return std::clamp(written + valueAt(m_sharpness, t, 0), 0.0, 1.0);
}

double PatternPicture::volumeAt(float written, double t) const
{
    return std::clamp(written * valueAt(m_volume, t, 1), 0.0, 1.0);
}
