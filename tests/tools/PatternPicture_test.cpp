// Patterns as felt: AHAP curves and dynamic parameters applied to the
// events' values, audio in a lane of its own, and the words of a picture
// kept as SVG text.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "PictureSurface.h"
#include "Plot.h"

namespace {

CHHapticEvent event(const char* type, double time, double duration, float intensity, float sharpness)
{
    // Both parameters are always given; an event that should fall back on its defaults has to be
    // built without this helper.
    return CHHapticEvent(type, {{"HapticIntensity", intensity}, {"HapticSharpness", sharpness}}, time, duration);
}

AhapControl curve(const char* id, double time, std::vector<std::pair<double, float>> points)
{
    // Point times count from the control's own time, and the last field marks a curve, whose value
    // runs between its points.
    return AhapControl{id, time, std::move(points), true};
}

AhapControl parameter(const char* id, double time, float value)
{
    // A parameter is one point at offset 0 with the curve flag off, so its value sets in at `time`
    // and holds until a later control of the same id.
    return AhapControl{id, time, {{0, value}}, false};
}

TEST(PatternPicture, FeltValuesFollowCurvesAndParameters)
{
    // Intensity controls multiply the written value; sharpness controls are added to it. No events
    // are needed to ask for felt values.
    const PatternPicture picture({}, {},
                                 {curve("HapticIntensityControl", 1.0, {{0, 0.2f}, {0.5, 1.0f}, {1.0, 0.0f}}),
                                  parameter("HapticIntensityControl", 3.0, 0.5f),
                                  parameter("HapticSharpnessControl", 0.5, 0.3f),
                                  parameter("HapticSharpnessControl", 2.0, -0.9f),
                                  curve("AudioVolumeControl", 0, {{0.5, 0.4f}, {1.5, 0.8f}}),
                                  parameter("AudioPitchControl", 0, 0.5f)},
                                 {});
    struct Case {
        const char* what;
        double t;
        double intensity, sharpness, volume; // felt from written 0.8, 0.6, 1
    };
    // The curve set at 1.0 has points at 1.0, 1.5 and 2.0 s. At 1.25 s it is halfway from 0.2 to
    // 1.0, at 0.6, so 0.8 is felt as 0.48. Sharpness at 2.5 s is 0.6 - 0.9, held at 0. The volume
    // curve starts at 0 but has its first point at 0.5 s, so that point's 0.4 already counts at
    // 0.2 s; at 0.6 s it is a tenth of the way to 0.8, which gives 0.44.
    const Case cases[] = {
        {"before any control: as written", 0.2, 0.8, 0.6, 0.4},
        {"a curve's first point", 1.0, 0.16, 0.9, 0.6},
        {"between two points, in a straight line", 1.25, 0.48, 0.9, 0.7},
        {"a curve's peak", 1.5, 0.8, 0.9, 0.8},
        {"after the last point: held", 2.5, 0.0, 0.0, 0.8},
        {"a later parameter takes over", 3.5, 0.4, 0.0, 0.8},
        {"before a curve's own time", 0.6, 0.8, 0.9, 0.44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(picture.intensityAt(0.8f, c.t), c.intensity, 1e-6);
        EXPECT_NEAR(picture.sharpnessAt(0.6f, c.t), c.sharpness, 1e-6);
        EXPECT_NEAR(picture.volumeAt(1.0f, c.t), c.volume, 1e-6);
    }
    EXPECT_NEAR(picture.sharpnessAt(0.8f, 0.6), 1.0, 1e-6); // an offset past 1 is held at 1
    ASSERT_EQ(picture.notes().size(), 1u); // the pitch curve is not drawn, and said so
    EXPECT_NE(picture.notes()[0].find("not drawn: AudioPitchControl"), std::string::npos);
}

// The reported curve: an intensity curve over a continuous event was drawn
// as a flat band. The band's top now stands where the felt value says.
TEST(PatternPlot, ACurveShapesTheBandAsFelt)
{
    const PatternPicture picture({event("HapticContinuous", 0, 1, 0.8f, 0.4f)}, {},
                                 {curve("HapticIntensityControl", 0, {{0, 0.2f}, {0.5, 1.0f}, {1.0, 0.0f}}),
                                  parameter("HapticSharpnessControl", 0.6, 0.4f)},
                                 {});
    Surface image(drawPattern(picture, "curves"));
    PlotLayout l = patternLayout(picture);
    ASSERT_EQ(l.lanes, 2);
    for (auto [t, felt] : {std::pair{0.25, 0.48}, {0.5, 0.8}, {0.75, 0.4}}) {
        SCOPED_TRACE(t);
        // The search runs down from just inside the lane's top. If no row shows the band it
        // returns the lane's bottom, and the check below fails.
        double top = image.firstShowing(l.x(t), l.laneTop(0) + 1, l.laneBottom(0), kIntensityBand);
        EXPECT_NEAR(top, l.y(0, felt), 3);
    }
    // Each pair of probes stands just under and just over a felt value: 0.6 * 0.8 = 0.48 for
    // intensity at 0.25 s, sharpness 0.4 as written, and 0.4 + 0.4 = 0.8 from 0.6 s on.
    expectProbes(image, l,
                 {{"under the curve at 0.25 s", 0.25, 0, 0.44, kIntensityBand},
                  {"over the curve at 0.25 s", 0.25, 0, 0.53, kBackground},
                  {"sharpness before the parameter", 0.5, 1, 0.36, kSharpnessBand},
                  {"over it", 0.5, 1, 0.46, kBackground},
                  {"sharpness raised by the parameter", 0.8, 1, 0.75, kSharpnessBand},
                  {"over the raised sharpness", 0.8, 1, 0.86, kBackground}});
}

TEST(PatternPlot, AudioHasALaneOfItsOwnAndFilesAreShown)
{
    CHHapticEvent audio("AudioContinuous", {{"AudioVolume", 0.6f}}, 0.1, 0.4);
    const PatternPicture picture({event("HapticTransient", 0, 0, 0.9f, 0.5f), audio},
                                 {AhapAudioFile{"AudioCustom", "sounds/chime.wav", 0.2, 0.5, 0.8f}}, {},
                                 {"not carried: Pattern[2].Event: the audio file \"sounds/chime.wav\" is not carried"});
    // The audio file counts as an event beside the tap and the audio event.
    EXPECT_EQ(picture.eventCount(), 3u);
    Surface image(drawPattern(picture, "audio"));
    PlotLayout l = patternLayout(picture);
    ASSERT_EQ(l.lanes, 3);
    EXPECT_GE(l.duration, 0.7);
    EXPECT_EQ(l.noteLines, 1);
    EXPECT_EQ(cairo_image_surface_get_height(image.surface), l.height());
    // At 0.15 s only the audio event sounds, as the file starts at 0.2 s; at 0.6 s only the file
    // does, as the event ended at 0.5 s. So the volumes 0.6 and 0.8 are each probed alone.
    expectProbes(image, l,
                 {{"the audio event's volume", 0.15, 2, 0.5, kAudioBand},
                  {"over its volume", 0.15, 2, 0.7, kBackground},
                  {"not on the intensity axis", 0.15, 0, 0.3, kBackground},
                  {"nor on the sharpness axis", 0.15, 1, 0.3, kBackground},
                  {"the audio file's volume", 0.6, 2, 0.7, kAudioBand},
                  {"over it", 0.6, 2, 0.9, kBackground}});
    // The note line is drawn: some of its pixels are not the background.
    bool written = false;
    // Grid lines pass as background in shows(), so they do not count as writing; the first pixel
    // of another colour ends both loops.
    for (double x = l.left / 2; x < l.left * 3 && !written; ++x)
        for (double y = l.noteY(0) - 9; y < l.noteY(0) + 2 && !written; ++y)
            written = !image.shows(x, y, kBackground);
    EXPECT_TRUE(written);
}

std::string svgOf(const PatternPicture& picture, const std::string& title)
{
    // The process id keeps test processes that run at the same time from writing to one file.
    auto path = (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "words.svg")).string();
    std::string error;
    EXPECT_TRUE(writePatternPicture(path, picture, title, error)) << error;
    std::ifstream in(path);
    std::string text(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(path);
    return text;
}

// Words are SVG text, searchable as written; notes past the room say how
// many more there are; any text is shown as valid XML.
TEST(PatternPlot, TheWordsOfAnSvgAreText)
{
    std::vector<std::string> notes;
    // Eleven notes against room for seven: [0] to [6] are drawn, and the four left are only
    // counted in the last line.
    for (int i = 0; i < 11; ++i)
        notes.push_back("not carried: Pattern[" + std::to_string(i) + "]: the parameter curve");
    // Markup characters must come out as entities, and the byte 0xFF, which cannot occur in UTF-8,
    // as U+FFFD.
    notes[0] += " <&> \xFF";
    const PatternPicture picture({event("HapticContinuous", 0, 1, 0.8f, 0.4f)},
                                 {AhapAudioFile{"AudioCustom", "sounds/chime.wav", 0.2, 0.5, 0.8f}}, {}, notes);
    const std::string svg = svgOf(picture, "audio.ahap  (2 events)");
    // The leading > and the closing tag pin the end and start of a text element's content, so
    // words split over several elements do not match. The audio file is labelled with the last
    // part of its path.
    for (const char* words : {">audio.ahap  (2 events)</text>", ">intensity</text>", ">sharpness</text>",
                              ">audio volume</text>", ">0.25</text>", ">0.75</text>", ">0.5 s</text>",
                              ">continuous</text>", ">\u266A chime.wav</text>",
                              ">not carried: Pattern[1]: the parameter curve</text>",
                              ">not carried: Pattern[0]: the parameter curve &lt;&amp;&gt; \uFFFD</text>",
                              ">\u2026 and 4 more notes, all listed on stderr</text>"}) {
        SCOPED_TRACE(words);
        EXPECT_NE(svg.find(words), std::string::npos);
    }
    EXPECT_EQ(svg.find("Pattern[7]"), std::string::npos);
}

} // namespace
