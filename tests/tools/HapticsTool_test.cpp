// The command line: what each command writes and the status it ends with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "HapticsTool.h"
#include "InputFile.h"

namespace {

namespace fs = std::filesystem;

// Runs the haptics command line inside the test process and compares its status, its two streams
// and the files it leaves behind. Each test gets an empty folder: file() writes inputs there,
// path() names files that may not exist yet, run() calls the tool, and read() fetches what it
// wrote. The streams belong to the fixture and hold the output of the latest run() only, so a test
// looks at them, or copies them, before it runs the next command.
class HapticsToolTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders. Tests within one process reuse the name one after another, which works because
        // TearDown removes the folder with all it holds.
        m_dir = fs::temp_directory_path() / ("brivana-haptics-test-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes `text` to `name` in the test's folder, replacing a file already there, and returns
    // the full path, which is also how the tool names the file in its messages. The temporary
    // stream closes at the end of its statement, so the text is on disk before the tool opens it.
    std::string file(const std::string& name, const std::string& text)
    {
        auto path = (m_dir / name).string();
        std::ofstream(path) << text;
        return path;
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    // A file that cannot be opened reads as an empty string, so a search for text in an output
    // that was not written fails the expectation rather than throwing.
    std::string read(const std::string& name) const
    {
        std::ifstream in(path(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // `arguments` starts with the command; no program name comes before it. Both streams are
    // emptied first, so exact comparisons with m_out and m_err see one command's output and
    // nothing from the run before.
    int run(std::vector<std::string> arguments)
    {
        m_out.str("");
        m_err.str("");
        return runHapticsTool(arguments, m_out, m_err);
    }

    fs::path m_dir;
    std::ostringstream m_out, m_err;
};

// The baseline input: a single continuous event with every field the checks ask for and its value
// within 0...1. Tests that need a failure for another reason start from it, so that the pattern
// itself cannot be the cause.
const char* const kClean = R"({"hapticEvents":[
    {"eventType":{"rawValue":"HapticContinuous"},"relativeTime":0,"duration":0.5,"parameters":[
        {"parameterID":{"rawValue":"HapticIntensity"},"value":0.5}]}]})";

TEST_F(HapticsToolTest, CheckEndsWithTheStatusOfTheWorstFile)
{
    auto clean = file("clean.json", kClean);
    auto skipped = file("skipped.json", R"({"hapticEvents":[{"eventType":{"rawValue":"HapticTransient"},"parameters":[],"relativeTime":0}]})");
    auto malformed = file("malformed.ahap", "{\"Pattern\": [\n  {\"Event\": {\"Time\": 0,}}\n]}");

    EXPECT_EQ(run({"check", clean}), 0);
    EXPECT_EQ(m_out.str(), clean + ": ok, 1 event\n");

    // Status 1 means the file was understood but something in it was skipped, refused or not
    // carried; the clean file beside it does not bring that back to 0. Such findings go to stdout.
    EXPECT_EQ(run({"check", clean, skipped}), 1);
    EXPECT_NE(m_out.str().find(skipped + ": skipped: event 0: no number under \"duration\"\n"), std::string::npos);

    // Status 2, for a file that cannot be read or parsed, outranks the 1 of the skipped file. The
    // exact comparison of stderr also shows that the skipped file's finding is not written there.
    EXPECT_EQ(run({"check", skipped, malformed}), 2);
    EXPECT_EQ(m_err.str(), malformed + ": line 2, column 24: syntax error\n");
    EXPECT_EQ(run({"check", path("missing.json")}), 2);
    EXPECT_EQ(m_err.str(), path("missing.json") + ": cannot be read\n");
}

// Every problem of a file is listed, each with its place, in the lines
// check has always written; the status is that of the worst.
TEST_F(HapticsToolTest, CheckListsEveryProblemOfAFile)
{
    // One input and all that check says about it. The lists are compared whole, so an extra line,
    // a lost line or a changed order fails the case.
    struct Case {
        const char* name;
        const char* text;
        int status;
        std::vector<std::string> out; // lines after "PATH: "
        std::vector<std::string> err;
    };
    // Two rules are easy to miss here. Events keep their index in the file: in several.json event
    // 1 is skipped, yet "Buzz" is still reported as event 2. And what is skipped or not carried
    // comes before what is refused, whatever the order in the file. In faults.ahap entries 0 and 2
    // are broken, which makes the status 2, but the sound entry 1 still has its intensity of 2
    // reported on stdout.
    const Case cases[] = {
        {"clean.json", kClean, 0, {"ok, 1 event"}, {}},
        {"clean.ahap", R"({"Version":1,"Pattern":[{"Event":{"Time":0,"EventType":"HapticTransient"}}]})", 0,
         {"ok, 1 event"}, {}},
        {"several.json", R"({"hapticEvents":[
            {"eventType":{"rawValue":"HapticContinuous"},"relativeTime":0,"duration":1,"parameters":[
                {"parameterID":{"rawValue":"HapticIntensity"},"value":1.5},
                {"parameterID":{"rawValue":"HapticSharpness"},"value":-0.2}]},
            {"eventType":{"rawValue":"HapticTransient"},"relativeTime":0,"parameters":[]},
            {"eventType":{"rawValue":"Buzz"},"relativeTime":-1,"duration":0,"parameters":[]}]})",
         1,
         {"skipped: event 1: no number under \"duration\"",
          "refused: Value 1.5 of HapticIntensity in event 0 is outside 0...1",
          "refused: Value -0.2 of HapticSharpness in event 0 is outside 0...1",
          "refused: Unknown event type \"Buzz\" in event 2",
          "refused: Relative time -1 s of event 2 is outside 0...3600 s"},
         {}},
        {"metadata.ahap", R"({"Version":1,"Metadata":{"Project":"Door"},"Pattern":[
            {"ParameterCurve":{"ParameterID":"HapticIntensityControl"}},
            {"Event":{"Time":0,"EventType":"HapticTransient","EventParameters":[
                {"ParameterID":"HapticIntensity","ParameterValue":1.5},{"ParameterID":"HapticSharpness","ParameterValue":-0.2}]}}]})",
         1,
         {"not carried: Metadata: the file's metadata is not carried (a pattern dictionary has none)",
          "not carried: Pattern[0]: the parameter curve HapticIntensityControl is not carried (a pattern dictionary has none); "
          "not drawn: its time or values are not numbers",
          "refused: Value 1.5 of HapticIntensity in Pattern[1].Event is outside 0...1",
          "refused: Value -0.2 of HapticSharpness in Pattern[1].Event is outside 0...1"},
         {}},
        // Faults of structure are an error, listed all; what the sound entries
        // lack is listed too, an event named by its entry.
        {"faults.ahap", R"({"Metadata":{},"Pattern":[
            {"Event":{"EventType":7}},
            {"Event":{"Time":0,"EventType":"HapticTransient","EventParameters":[{"ParameterID":"HapticIntensity","ParameterValue":2}]}},
            {"Event":{"Time":"1","EventType":"HapticTransient"}}]})",
         2,
         {"not carried: Metadata: the file's metadata is not carried (a pattern dictionary has none)",
          "refused: Value 2 of HapticIntensity in Pattern[1].Event is outside 0...1"},
         {"Pattern[0].Event.Time: missing; a number is needed",
          "Pattern[0].Event.EventType: a number where a text is needed",
          "Pattern[2].Event.Time: a text where a number is needed"}},
    };
    // Splits a stream into lines and takes "PATH: " off each, after checking that it is there;
    // rfind with position 0 matches only at the start of the line.
    auto lines = [](const std::string& text, const std::string& path) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            EXPECT_EQ(line.rfind(path + ": ", 0), 0u) << line;
            // substr throws when its start lies past the end. The min turns a short line without
            // the prefix into an empty string, so the case fails with a readable difference and
            // the remaining cases still run.
            all.push_back(line.substr(std::min(line.size(), path.size() + 2)));
        }
        return all;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = file(c.name, c.text);
        EXPECT_EQ(run({"check", input}), c.status);
        EXPECT_EQ(lines(m_out.str(), input), c.out);
        EXPECT_EQ(lines(m_err.str(), input), c.err);
    }
}

// A file with a great many problems lists the first kMaximumListedLines of
// each stream and says how many more there were.
TEST_F(HapticsToolTest, WhatOneFileListsIsBounded)
{
    // The two excesses differ so that each stream's count can be told apart. Stdout gets one line
    // for each refused event and one for the "Parameter" entry, 151 over the limit; stderr gets
    // one for each event without a type, 7 over.
    const std::size_t refused = kMaximumListedLines + 150, malformed = kMaximumListedLines + 7;
    std::string text = R"({"Pattern":[)";
    for (std::size_t i = 0; i < refused; ++i)
        text += R"({"Event":{"Time":-1,"EventType":"HapticTransient"}},)";
    for (std::size_t i = 0; i < malformed; ++i)
        text += R"({"Event":{"Time":0}},)";
    // The last entry has no comma after it, which closes the list that both loops leave ending in
    // one.
    text += R"({"Parameter":{}}]})";
    auto input = file("many.ahap", text);
    EXPECT_EQ(run({"check", input}), 2);
    const std::string out = m_out.str(), err = m_err.str();
    // The limit's worth of problems, and one more line that says how many were left out.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), kMaximumListedLines + 1);
    // The "Parameter" entry is the last in the file, so its index equals the number of entries
    // before it. It is listed despite the limit because what is not carried is written ahead of
    // the refusals.
    EXPECT_NE(out.find(input + ": not carried: Pattern[" + std::to_string(refused + malformed) + "]"), std::string::npos);
    EXPECT_NE(out.find(input + ": refused: Relative time -1 s of Pattern[0].Event is"), std::string::npos);
    EXPECT_TRUE(out.ends_with(input + ": and 151 more\n")) << out.substr(out.size() - 200);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), kMaximumListedLines + 1);
    EXPECT_TRUE(err.ends_with(input + ": and 7 more\n"));

    // plot and convert name the same faults, and write nothing.
    EXPECT_EQ(run({"convert", input, path("out.json")}), 2);
    // `err` is the copy taken from check; the text must be identical, down to the cut and the
    // closing "and 7 more".
    EXPECT_EQ(m_err.str(), err);
    EXPECT_FALSE(fs::exists(path("out.json")));
    EXPECT_EQ(run({"plot", input, path("out.png")}), 2);
    EXPECT_EQ(m_err.str(), err);
    EXPECT_FALSE(fs::exists(path("out.png")));
}

TEST_F(HapticsToolTest, ConvertReportsWhatIsNotCarried)
{
    auto ahap = file("in.ahap", R"({"Pattern":[
        {"Event":{"Time":0,"EventType":"HapticTransient","EventParameters":[{"ParameterID":"HapticIntensity","ParameterValue":0.5}]}},
        {"ParameterCurve":{"ParameterID":"HapticIntensityControl","Time":0,"ParameterCurveControlPoints":[]}}]})");
    // Losing the curve gives status 1 but does not stop the conversion: the output is written, and
    // checks clean because the curve is no longer in it. Convert reports the loss on stderr, where
    // check would use stdout.
    EXPECT_EQ(run({"convert", ahap, path("out.json")}), 1);
    EXPECT_NE(m_err.str().find("not carried: Pattern[1]: the parameter curve HapticIntensityControl"), std::string::npos);
    EXPECT_EQ(run({"check", path("out.json")}), 0);

    // Back to AHAP from the converted file: the intensity of 0.5 has to survive both directions.
    EXPECT_EQ(run({"convert", path("out.json"), path("again.ahap")}), 0);
    EXPECT_NE(read("again.ahap").find("\"ParameterValue\": 0.5"), std::string::npos);
    EXPECT_EQ(run({"check", path("again.ahap")}), 0);
    // The same input converts to .ahap just above, so it is the .txt name of the output that is
    // refused.
    EXPECT_EQ(run({"convert", path("out.json"), path("out.txt")}), 2);
}

TEST_F(HapticsToolTest, PicturesAreWrittenAsPngOrSvg)
{
    auto pattern = file("p.json", kClean);
    EXPECT_EQ(run({"plot", pattern, path("p.png")}), 0) << m_err.str();
    // A PNG file opens with a byte that is not text, followed by the letters "PNG", hence the
    // offset of 1.
    EXPECT_EQ(read("p.png").substr(1, 3), "PNG");
    EXPECT_EQ(run({"plot", pattern, path("p.svg")}), 0) << m_err.str();
    EXPECT_NE(read("p.svg").find("<svg"), std::string::npos);

    auto trace = file("t.log", "haptics source=device t=10.000 start event=1 type=HapticTransient intensity=1.000 "
                               "sharpness=0.500 duration=0.025\n");
    EXPECT_EQ(run({"trace", trace, path("t.svg")}), 0) << m_err.str();
    EXPECT_NE(read("t.svg").find("<svg"), std::string::npos);
    // A trace without a single haptics line is an error, not an empty picture.
    EXPECT_EQ(run({"trace", file("empty.log", "nothing here\n"), path("e.png")}), 2);
    // Folders missing from the output's path are not created.
    EXPECT_EQ(run({"plot", pattern, path("no/such/folder/p.png")}), 2);
}

// The picture counts every event, the audio file's too, and says in itself
// what stderr says is left out; an AHAP file's curves and audio files reach it.
TEST_F(HapticsToolTest, PicturesCountEveryEventAndSayWhatIsLeftOut)
{
    auto ahap = file("audio.ahap", R"({"Pattern":[
        {"Event":{"Time":0,"EventType":"HapticContinuous","EventDuration":1,"EventParameters":[]}},
        {"Event":{"Time":0.1,"EventType":"AudioContinuous","EventDuration":0.4,"EventParameters":[]}},
        {"Event":{"Time":0.2,"EventType":"AudioCustom","EventWaveformPath":"sounds/chime.wav","EventDuration":0.5,
                  "EventParameters":[{"ParameterID":"AudioVolume","ParameterValue":0.8}]}},
        {"ParameterCurve":{"ParameterID":"HapticIntensityControl","Time":0,
                           "ParameterCurveControlPoints":[{"Time":0,"ParameterValue":0.2},{"Time":1,"ParameterValue":1}]}},
        {"ParameterCurve":{"ParameterID":"HapticSharpnessControl","Time":"soon"}}]})");
    EXPECT_EQ(run({"plot", ahap, path("a.svg")}), 1);
    const std::string svg = read("a.svg");
    // The three events are the haptic one and both audio ones; curves are not counted. The title
    // carries the file's name without its folder, as the label for sounds/chime.wav does below.
    EXPECT_NE(svg.find(">audio.ahap  (3 events)</text>"), std::string::npos);
    EXPECT_NE(svg.find(">\u266A chime.wav</text>"), std::string::npos);
    EXPECT_NE(svg.find(">as written, before curves and parameters</text>"), std::string::npos); // a curve was drawn
    std::istringstream err(m_err.str());
    int lines = 0;
    for (std::string line; std::getline(err, line); ++lines) {
        SCOPED_TRACE(line);
        // An ASSERT, because the substr below needs a line at least as long as the prefix.
        ASSERT_EQ(line.rfind(ahap + ": ", 0), 0u);
        // Takes the note without "PATH: " and looks for its first 80 characters right after a ">",
        // where a text element of the picture begins.
        EXPECT_NE(svg.find(">" + line.substr(ahap.size() + 2, 80)), std::string::npos); // long notes wrap
    }
    // Without this count the loop would also pass on an empty stderr.
    EXPECT_EQ(lines, 3);
    EXPECT_NE(m_err.str().find("HapticSharpnessControl is not carried (a pattern dictionary has none); not drawn"),
              std::string::npos);

    EXPECT_EQ(run({"plot", file("one.json", kClean), path("one.svg")}), 0);
    EXPECT_NE(read("one.svg").find(">one.json  (1 event)</text>"), std::string::npos);
    auto trace = file("one.log", "haptics source=device t=10.000 start event=1 type=HapticTransient intensity=1.000 "
                                 "sharpness=0.500 duration=0.025\n");
    EXPECT_EQ(run({"trace", trace, path("t.svg")}), 0);
    EXPECT_NE(read("t.svg").find(">one.log  (1 event played)</text>"), std::string::npos);
}

TEST_F(HapticsToolTest, BadUsageShowsHowToUseIt)
{
    // In turn: no command, a command without its files, an unknown command, and a missing output.
    for (auto arguments : std::vector<std::vector<std::string>>{{}, {"plot"}, {"paint", "a", "b"}, {"convert", "a"}}) {
        EXPECT_EQ(run(arguments), 2);
        EXPECT_NE(m_err.str().find("usage:"), std::string::npos);
    }
}

// Whatever the input is, a command that cannot take it ends with one line
// and status 2, and writes nothing.
TEST_F(HapticsToolTest, AnInputThatCannotBeTakenEndsWithOneLine)
{
    auto tooLarge = path("large.json"); // sparse: no disk is used
    // resize_file needs a file that exists, so an empty one is made first.
    std::ofstream(tooLarge).close();
    fs::resize_file(tooLarge, kMaximumInputBytes + 1);
    struct Case {
        std::string input;
        std::string says;
    };
    // /proc/self/mem can be opened on Linux, but reading it from the start fails, so a successful
    // open must not be taken for a readable input. The last case is a whole valid pattern with a
    // second value after it: parsing may not stop at the end of the first.
    const Case cases[] = {
        {m_dir.string(), m_dir.string() + ": cannot be read"},
        {"/proc/self/mem", "/proc/self/mem: cannot be read"},
        {tooLarge, tooLarge + ": larger than the 256 MiB an input may be"},
        {file("text-after.json", std::string(kClean) + " {}"), "syntax error: text after the JSON value"},
    };
    for (const auto& c : cases) {
        for (auto arguments : std::vector<std::vector<std::string>>{
                 {"plot", c.input, path("out.svg")},
                 {"trace", c.input, path("out.png")},
                 {"check", c.input},
                 {"convert", c.input, path("out.json")}}) {
            SCOPED_TRACE(arguments[0] + " " + c.input);
            if (arguments[0] == "trace" && c.says.find("JSON") != std::string::npos)
                continue; // a trace is lines, not JSON
            EXPECT_EQ(run(arguments), 2);
            const std::string err = m_err.str();
            EXPECT_NE(err.find(c.says), std::string::npos) << err;
            // Exactly one line: neither the usage text nor a second message follows.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_FALSE(fs::exists(path("out.svg")) || fs::exists(path("out.png")) || fs::exists(path("out.json")));
        }
    }

    // A device without end is read up to the limit (once: the reader is the same for every command).
    EXPECT_EQ(run({"check", "/dev/zero"}), 2);
    // A device has no file size to compare with the limit, so the bytes have to be counted as they
    // are read.
    EXPECT_EQ(m_err.str(), "/dev/zero: larger than the 256 MiB an input may be\n");

    // Up to the limit an input is read: here its NUL bytes are not JSON.
    fs::resize_file(tooLarge, kMaximumInputBytes);
    // One byte less than the file refused above, so the limit itself is allowed. The error now
    // comes from the parser, at the very first byte; a run of NULs is not mistaken for UTF-16
    // either.
    EXPECT_EQ(run({"check", tooLarge}), 2);
    EXPECT_EQ(m_err.str(), tooLarge + ": line 1, column 1: syntax error\n");
}

// A file saved with a byte-order mark, or as UTF-16, is named for that at its
// start by every command that reads it, pattern or trace, not taken as a
// syntax error; nothing is written.
TEST_F(HapticsToolTest, AByteOrderMarkOrUtf16IsNamedForWhatItIs)
{
    // Puts a zero byte beside each character: "{" becomes 7B 00, or 00 7B when big-endian. This is
    // right for ASCII only, which is all these inputs contain.
    auto utf16 = [](const std::string& text, bool bigEndian) {
        std::string wide;
        for (char c : text)
            wide += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return wide;
    };
    const std::string mark = "a byte-order mark: save as UTF-8 without it", wide = "UTF-16: save as UTF-8";
    struct Encoding {
        const char* name;
        std::string start; // the mark, if any
        // Empty means the text stays UTF-8; false is little-endian, not "no UTF-16".
        std::optional<bool> bigEndian; // UTF-16
        std::string says;
    };
    const Encoding encodings[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF", std::nullopt, mark},
        {"UTF-16 LE with a mark", "\xFF\xFE", false, wide},
        {"UTF-16 BE with a mark", "\xFE\xFF", true, wide},
        {"UTF-16 LE without a mark", "", false, wide},
        {"UTF-16 BE without a mark", "", true, wide},
    };
    for (const auto& e : encodings) {
        auto encoded = [&](const std::string& name, const std::string& text) {
            // The condition asks whether a byte order is set, not which one, so little-endian text
            // is widened too. The mark goes in front as raw bytes and is not widened itself.
            return file(name, e.start + (e.bigEndian ? utf16(text, *e.bigEndian) : text));
        };
        auto json = encoded("p.json", kClean);
        auto ahap = encoded("p.ahap", R"({"Version":1,"Pattern":[{"Event":{"Time":0,"EventType":"HapticTransient"}}]})");
        auto trace = encoded("t.log", "haptics source=device t=10.000 start event=1 type=HapticTransient "
                                      "intensity=1.000 sharpness=0.500 duration=0.025\n");
        for (auto arguments : std::vector<std::vector<std::string>>{
                 {"check", json}, {"check", ahap}, {"plot", json, path("out.png")}, {"plot", ahap, path("out.svg")},
                 {"convert", json, path("out.ahap")}, {"convert", ahap, path("out.json")}, {"trace", trace, path("out.png")}}) {
            SCOPED_TRACE(std::string(e.name) + ": " + arguments[0] + " " + arguments[1]);
            EXPECT_EQ(run(arguments), 2);
            EXPECT_EQ(m_err.str(), arguments[1] + ": line 1, column 1: " + e.says + "\n");
            EXPECT_EQ(m_out.str(), "");
            // Check takes no output, so its argument lists end after the input.
            if (arguments.size() > 2)
                EXPECT_FALSE(fs::exists(arguments[2]));
        }
    }
}

// An output that names the input, by the same path, another path, a hard
// link or a symbolic link, is refused and the input is left as it was.
TEST_F(HapticsToolTest, AnOutputThatIsTheInputIsRefused)
{
    auto pattern = file("p.json", kClean);
    const std::string traceText = "haptics source=device t=10.000 start event=1 type=HapticTransient intensity=1.000 "
                                  "sharpness=0.500 duration=0.025\n";
    // The trace is named .svg so that its own path is an acceptable picture name; the refusal
    // below then has to come from its being the input.
    auto trace = file("t.svg", traceText);
    fs::create_hard_link(pattern, path("hard.json"));
    fs::create_symlink(pattern, path("soft.json"));
    // The second path differs only as text, while the hard link is a name of its own that resolves
    // to no other. Comparing paths, even resolved ones, would miss it; the files themselves have
    // to be compared.
    for (const std::string& output : {pattern, (m_dir / "." / "p.json").string(), path("hard.json"), path("soft.json")}) {
        for (const char* command : {"plot", "convert"}) {
            SCOPED_TRACE(std::string(command) + " to " + output);
            EXPECT_EQ(run({command, pattern, output}), 2);
            EXPECT_EQ(m_err.str(), output + ": is the input " + pattern + "; give another output\n");
            EXPECT_EQ(read("p.json"), kClean);
        }
    }
    EXPECT_EQ(run({"trace", trace, path("t.svg")}), 2);
    EXPECT_EQ(read("t.svg"), traceText);

    // Another file that exists is written over, as before.
    auto other = file("other.json", "old");
    EXPECT_EQ(run({"convert", pattern, other}), 0) << m_err.str();
    EXPECT_NE(read("other.json").find("hapticEvents"), std::string::npos);
    // The same trace is accepted once the output is another file, here one that does not exist
    // yet.
    EXPECT_EQ(run({"trace", trace, path("t.png")}), 0) << m_err.str();
}

// The pattern shown in README, checked as CI would check a bundle's patterns.
TEST_F(HapticsToolTest, TheSamplePatternIsClean)
{
    // The findings of check are on stdout, so that is what a failure prints.
    EXPECT_EQ(run({"check", std::string(BRIVANA_DOCS_DIR) + "/heartbeat.json"}), 0) << m_out.str();
}

} // namespace
