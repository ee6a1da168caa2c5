// The choice of controller backend and the backend without controllers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ControllerBackend.h"
#include "GCController.h"
#include "NoControllerBackend.h"
#include "ServiceLog.h"

namespace {

// A backend whose start answers as told: SDL's own failure to start can't be
// provoked here.
class StubBackend final : public ControllerBackend {
public:
    explicit StubBackend(bool starts) : m_starts(starts) {}
    bool start() override { return m_starts; }
    // The text given here returns in parentheses at the end of the line expected for the failed
    // start.
    std::string startFailure() const override { return m_starts ? "" : "no joystick driver"; }
    std::vector<std::shared_ptr<GCController>> controllers() const override { return {}; }

private:
    bool m_starts;
};

// Collects service-log lines as "[service] text" for as long as it lives. The installed sink
// captures `this`, so a recorder must not be copied or moved, and nested ones must be destroyed in
// reverse order for each to put back the sink it replaced.
class LogRecorder {
public:
    LogRecorder()
    {
        m_previous = setServiceLogSink([this](const std::string& service, const std::string& text) {
            lines.push_back("[" + service + "] " + text);
        });
    }
    ~LogRecorder() { setServiceLogSink(m_previous); }
    std::vector<std::string> lines;

private:
    ServiceLogSink m_previous;
};

} // namespace

TEST(ControllerBackend, TheLaunchSettingOrAFailedStartPicksNoControllersAndSaysSoOnce)
{
    struct Case {
        const char* label;
        const char* setting;
        bool preferredStarts;
        bool picksPreferred;
        // Compared only when the preferred backend is turned down; the other cases expect an empty
        // log instead.
        std::string line;
    };
    // The "none" case has a backend that would start, which shows that the setting wins over a
    // working backend. "sdl" shows that a value other than "none" changes nothing.
    const Case cases[] = {
        {"unset, starts", nullptr, true, true, ""},
        {"another value, starts", "sdl", true, true, ""},
        {"none", "none", true, false, "[GameController] no controllers: turned off by BRIVANA_CONTROLLERS=none"},
        {"unset, fails", nullptr, false, false,
         "[GameController] no controllers: the game-controller subsystem did not start (no joystick driver)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh recorder for each case, so lines from an earlier case can't satisfy or spoil
        // this one.
        LogRecorder log;
        auto preferred = std::make_shared<StubBackend>(c.preferredStarts);
        auto chosen = ControllerBackend::choose(c.setting, preferred);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen == preferred, c.picksPreferred);
        if (c.picksPreferred) {
            EXPECT_TRUE(log.lines.empty());
            continue;
        }
        EXPECT_TRUE(dynamic_cast<NoControllerBackend*>(chosen.get()));
        EXPECT_TRUE(chosen->start()); // it runs: there is just nothing to find
        EXPECT_TRUE(chosen->controllers().empty());
        // Comparing with a one-element vector checks the count as well as the text: a line logged
        // twice would fail.
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
    }
}

// The setting read from the environment, in a process of its own (the
// process's backend is picked once): the same test binary, run again with
// BRIVANA_CONTROLLERS=none and only the child test below.
TEST(ControllerBackend, TheProcessWithControllersTurnedOffRunsWithNone)
{
    // The pid is filled in here because /proc/self/exe would resolve to the shell that popen
    // starts. Merging stderr into stdout lets the log line be found on either stream.
    std::string command = "BRIVANA_CONTROLLERS=none /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=ControllerBackend.ChildWithControllersOff 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_TRUE(child);
    std::string output;
    std::array<char, 512> buffer;
    // Reads until the child closes its output, since a child blocked on a full pipe would never
    // exit for pclose.
    while (size_t n = fread(buffer.data(), 1, buffer.size(), child))
        output.append(buffer.data(), n);
    int status = pclose(child);
    EXPECT_EQ(status, 0) << output;
    const std::string line = "[GameController] no controllers: turned off by BRIVANA_CONTROLLERS=none";
    size_t lines = 0;
    for (auto at = output.find(line); at != std::string::npos; at = output.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << output;
    // A skipped child also exits with 0, so the status alone would not prove that its checks ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(ControllerBackend, ChildWithControllersOff)
{
    const char* setting = std::getenv(kControllersLaunchSetting);
    if (!setting || std::string(setting) != "none")
        GTEST_SKIP() << "run by TheProcessWithControllersTurnedOffRunsWithNone";
    EXPECT_TRUE(GCController::controllers().empty());
    EXPECT_TRUE(dynamic_cast<NoControllerBackend*>(&ControllerBackend::shared()));
    EXPECT_TRUE(GCController::controllers().empty()); // logged once only: the parent counts
}
