#pragma once
// What a picture of a pattern shows: the events the app's conversion keeps,
// the AHAP file's audio-file events, and, for each event, the value felt
// (or heard) at each moment once the file's parameter curves and dynamic
// parameters are applied, as a device's haptics service applies them:
//
// - HapticIntensityControl multiplies an event's intensity, AudioVolumeControl
//   an audio event's volume; HapticSharpnessControl is added to its
//   sharpness. The result is held inside 0...1.
// - A curve's value runs in straight lines between its control points and
//   holds its first point's value before them and its last after them; a
//   dynamic parameter holds its value from its time on. The latest to start
//   (a curve at its own time) sets the value until another starts.
// - An event without HapticIntensity or HapticSharpness is felt with the
//   engine's defaults.
//
// `notes` are the picture's note lines: what the pattern leaves out, and
// controls the picture does not draw (pitch, attack, ...).
#include <string>
#include <vector>

#include "CHHapticEvent.h"
#include "PatternFile.h"

class PatternPicture {
public:
    PatternPicture(std::vector<CHHapticEvent> events, std::vector<AhapAudioFile> audioFiles,
                   std::vector<AhapControl> controls, std::vector<std::string> notes);
    // A pattern dictionary's events: no curves, no audio files, no notes.
    PatternPicture(std::vector<CHHapticEvent> events) : PatternPicture(std::move(events), {}, {}, {}) {}

    const std::vector<CHHapticEvent>& events() const { return m_events; }
    const std::vector<AhapAudioFile>& audioFiles() const { return m_audioFiles; }
    const std::vector<std::string>& notes() const { return m_notes; }
    std::size_t eventCount() const { return m_events.size() + m_audioFiles.size(); }
    bool hasAudio() const;
    // Whether any control changes what a haptic (audio) event is felt as.
    bool hapticsShaped() const { return !m_intensity.empty() || !m_sharpness.empty(); }
    bool audioShaped() const { return !m_volume.empty(); }

    // The values as written in the event.
    static float intensityOf(const CHHapticEvent& e);
    static float sharpnessOf(const CHHapticEvent& e);
    static float volumeOf(const CHHapticEvent& e);

    // The values felt at `t` seconds from the pattern's start.
    double intensityAt(float written, double t) const;
    double sharpnessAt(float written, double t) const;
    double volumeAt(float written, double t) const;

private:
    // One control's entries, by the time each starts.
    using Timeline = std::vector<AhapControl>;
    static double valueAt(const Timeline& timeline, double t, double fallback);

    std::vector<CHHapticEvent> m_events;
    std::vector<AhapAudioFile> m_audioFiles;
    std::vector<std::string> m_notes;
    Timeline m_intensity, m_sharpness, m_volume;
};
