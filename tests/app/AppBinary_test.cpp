// The application as a user runs it: the built app folder, a second
// invocation handing over a URL, and the signals that end it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

const std::filesystem::path kApp = BRIVANA_APP_EXECUTABLE;

// One run of an executable, its stdout and stderr in one file.
class AppProcess {
public:
    AppProcess(const std::filesystem::path& executable, const std::filesystem::path& output,
               std::vector<std::string> args = {})
        : m_output(output)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> all = {executable.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, executable.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~AppProcess()
    {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    std::string output() const
    {
        std::ifstream in(m_output);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool waitForOutput(const std::string& part, std::chrono::seconds timeout = 60s) const
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (output().find(part) != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    void signal(int signo) const { kill(m_pid, signo); }
    // The exit status, or -1 when it did not exit normally in time.
    int wait(std::chrono::seconds timeout = 60s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = status;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }
    bool started() const { return m_pid > 0; }

private:
    std::filesystem::path m_output;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

class AppBinaryTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR")) : std::nullopt;
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_saved)
            setenv("XDG_RUNTIME_DIR", m_saved->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    // A copy of the app folder with `bundle` as its main.jsbundle (none when empty).
    std::filesystem::path appCopy(const std::optional<std::string>& bundle)
    {
        auto folder = m_work.path() / "Copy.app";
        std::filesystem::create_directory(folder);
        for (const char* name : {"Info.plist", "Analytics-Info.plist"})
            std::filesystem::copy_file(kApp.parent_path() / name, folder / name);
        std::filesystem::copy_file(kApp, folder / kApp.filename());
        if (bundle)
            std::ofstream(folder / "main.jsbundle") << *bundle;
        return folder / kApp.filename();
    }

    apptest::TempFolder m_runtime{"brivana-runtime-"};
    apptest::TempFolder m_work{"brivana-run-"};
    std::optional<std::string> m_saved;
};

} // namespace

TEST_F(AppBinaryTest, RunsTheSampleBundleTakesAHandedOverURLAndExitsZeroOnSigterm)
{
    AppProcess app(kApp, m_work.path() / "first.log", {"brivana://from-the-command-line"});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("[brivana] ready")) << app.output();
    ASSERT_TRUE(app.waitForOutput("[brivana] opened URL: brivana://from-the-command-line")) << app.output();

    AppProcess second(kApp, m_work.path() / "second.log", {"brivana://handed/over?x=1"});
    EXPECT_EQ(second.wait(), 0) << second.output();
    EXPECT_NE(second.output().find("accepted 1 dropped 0"), std::string::npos) << second.output();
    EXPECT_TRUE(app.waitForOutput("[brivana] opened URL: brivana://handed/over?x=1")) << app.output();

    auto out = app.output();
    EXPECT_NE(out.find(R"(started with properties {"concurrentRoot":false})"), std::string::npos) << out;
    EXPECT_NE(out.find("[launch-screen] hidden"), std::string::npos) << out;
    EXPECT_NE(out.find("[uikit] launched; the delegate answered YES"), std::string::npos) << out;
    // The development build's keys are all zeros; none may be printed.
    EXPECT_EQ(out.find("0000000000000000"), std::string::npos) << out;

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0) << app.output();
}

TEST_F(AppBinaryTest, AMissingBundleDoesNotHangTheLaunch)
{
    AppProcess app(appCopy(std::nullopt), m_work.path() / "missing.log");
    ASSERT_TRUE(app.waitForOutput("[uikit] launched; the delegate answered YES")) << app.output();
    EXPECT_NE(app.output().find("Failed to load the script bundle: there is no main.jsbundle"), std::string::npos)
        << app.output();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0) << app.output();
}

TEST_F(AppBinaryTest, CtrlCWhileTheLaunchScreenIsHeldEndsTheProcess)
{
    // A script that never hides the launch screen.
    AppProcess app(appCopy("host.registerComponent('brivana', function () { console.log('up, not hiding'); });"),
                   m_work.path() / "held.log");
    ASSERT_TRUE(app.waitForOutput("up, not hiding")) << app.output();
    app.signal(SIGINT);
    EXPECT_EQ(app.wait(), 0) << app.output();
    EXPECT_NE(app.output().find("no longer waiting"), std::string::npos) << app.output();
}
