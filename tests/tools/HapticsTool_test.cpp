// The command line: what each command writes and the status it ends with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "HapticsTool.h"

namespace {

namespace fs = std::filesystem;

class HapticsToolTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("brivana-haptics-test-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string file(const std::string& name, const std::string& text)
    {
        auto path = (m_dir / name).string();
        std::ofstream(path) << text;
        return path;
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    int run(std::vector<std::string> arguments)
    {
        m_out.str("");
        m_err.str("");
        return runHapticsTool(arguments, m_out, m_err);
    }

    fs::path m_dir;
    std::ostringstream m_out, m_err;
};

const char* const kClean = R"({"hapticEvents":[
    {"eventType":{"rawValue":"HapticContinuous"},"relativeTime":0,"duration":0.5,"parameters":[
        {"parameterID":{"rawValue":"HapticIntensity"},"value":0.5}]}]})";

TEST_F(HapticsToolTest, CheckEndsWithTheStatusOfTheWorstFile)
{
    auto clean = file("clean.json", kClean);
    auto skipped = file("skipped.json", R"({"hapticEvents":[{"eventType":{"rawValue":"HapticTransient"},"parameters":[],"relativeTime":0}]})");
    auto malformed = file("malformed.ahap", "{\"Pattern\": [\n  {\"Event\": {\"Time\": 0,}}\n]}");

    EXPECT_EQ(run({"check", clean}), 0);
    EXPECT_EQ(m_out.str(), clean + ": ok, 1 events\n");

    EXPECT_EQ(run({"check", clean, skipped}), 1);
    EXPECT_NE(m_out.str().find(skipped + ": skipped: event 0: no number under \"duration\"\n"), std::string::npos);

    EXPECT_EQ(run({"check", skipped, malformed}), 2);
    EXPECT_EQ(m_err.str(), malformed + ": line 2, column 24: syntax error\n");
    EXPECT_EQ(run({"check", path("missing.json")}), 2);
    EXPECT_EQ(m_err.str(), path("missing.json") + ": cannot be read\n");
}

TEST_F(HapticsToolTest, ConvertReportsWhatIsNotCarried)
{
    auto ahap = file("in.ahap", R"({"Pattern":[
        {"Event":{"Time":0,"EventType":"HapticTransient","EventParameters":[{"ParameterID":"HapticIntensity","ParameterValue":0.5}]}},
        {"ParameterCurve":{"ParameterID":"HapticIntensityControl","Time":0,"ParameterCurveControlPoints":[]}}]})");
    EXPECT_EQ(run({"convert", ahap, path("out.json")}), 1);
    EXPECT_NE(m_err.str().find("not carried: Pattern[1]: the parameter curve HapticIntensityControl"), std::string::npos);
    EXPECT_EQ(run({"check", path("out.json")}), 0);

    EXPECT_EQ(run({"convert", path("out.json"), path("again.ahap")}), 0);
    EXPECT_NE(read("again.ahap").find("\"ParameterValue\": 0.5"), std::string::npos);
    EXPECT_EQ(run({"check", path("again.ahap")}), 0);
    EXPECT_EQ(run({"convert", path("out.json"), path("out.txt")}), 2);
}

TEST_F(HapticsToolTest, PicturesAreWrittenAsPngOrSvg)
{
    auto pattern = file("p.json", kClean);
    EXPECT_EQ(run({"plot", pattern, path("p.png")}), 0) << m_err.str();
    EXPECT_EQ(read("p.png").substr(1, 3), "PNG");
    EXPECT_EQ(run({"plot", pattern, path("p.svg")}), 0) << m_err.str();
    EXPECT_NE(read("p.svg").find("<svg"), std::string::npos);

    auto trace = file("t.log", "haptics source=device t=10.000 start event=1 type=HapticTransient intensity=1.000 "
                               "sharpness=0.500 duration=0.025\n");
    EXPECT_EQ(run({"trace", trace, path("t.svg")}), 0) << m_err.str();
    EXPECT_NE(read("t.svg").find("<svg"), std::string::npos);
    EXPECT_EQ(run({"trace", file("empty.log", "nothing here\n"), path("e.png")}), 2);
    EXPECT_EQ(run({"plot", pattern, path("no/such/folder/p.png")}), 2);
}

TEST_F(HapticsToolTest, BadUsageShowsHowToUseIt)
{
    for (auto arguments : std::vector<std::vector<std::string>>{{}, {"plot"}, {"paint", "a", "b"}, {"convert", "a"}}) {
        EXPECT_EQ(run(arguments), 2);
        EXPECT_NE(m_err.str().find("usage:"), std::string::npos);
    }
}

// The pattern shown in README, checked as CI would check a bundle's patterns.
TEST_F(HapticsToolTest, TheSamplePatternIsClean)
{
    EXPECT_EQ(run({"check", std::string(BRIVANA_DOCS_DIR) + "/heartbeat.json"}), 0) << m_out.str();
}

} // namespace
