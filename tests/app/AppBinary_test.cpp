// The application as a user runs it: the built app folder, a second
// invocation handing over a URL, and the signals that end it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <iterator>

#include <chrono>
#include <cstring>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcessStatus.h"
#include "AppTestSupport.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

const std::filesystem::path kApp = BRIVANA_APP_EXECUTABLE;

// One run of an executable, its stdout and stderr in one file, or in one
// pipe when `output` is empty.
class AppProcess {
public:
    AppProcess(const std::filesystem::path& executable, const std::filesystem::path& output,
               std::vector<std::string> args = {})
        : m_output(output)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (output.empty() && pipe2(pipeFds, O_CLOEXEC) == 0) {
            m_pipe = pipeFds[0];
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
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
        if (pipeFds[1] >= 0)
            close(pipeFds[1]);
    }
    ~AppProcess()
    {
        closePipe();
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
    // Reads the pipe until `part` has come (false at its end).
    bool readPipeUntil(const std::string& part)
    {
        char buffer[4096];
        ssize_t n;
        while (m_piped.find(part) == std::string::npos && (n = read(m_pipe, buffer, sizeof buffer)) > 0)
            m_piped.append(buffer, static_cast<std::size_t>(n));
        return m_piped.find(part) != std::string::npos;
    }
    const std::string& piped() const { return m_piped; }
    // The reader goes away, as `| head -1` does.
    void closePipe()
    {
        if (m_pipe >= 0)
            close(m_pipe);
        m_pipe = -1;
    }

    void signal(int signo) const { kill(m_pid, signo); }
    // The raw wait status, once it has ended (-1 when it did not in time).
    int rawStatus(std::chrono::seconds timeout = 60s)
    {
        if (!m_status && wait(timeout) == -1 && !m_status)
            return -1;
        return *m_status;
    }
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
    pid_t pid() const { return m_pid; }

private:
    std::filesystem::path m_output;
    int m_pipe = -1;
    std::string m_piped;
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
        // The launcher and the application it starts.
        for (const char* name : {"Brivana", "Brivana-app"})
            std::filesystem::copy_file(kApp.parent_path() / name, folder / name);
        if (bundle)
            std::ofstream(folder / "main.jsbundle") << *bundle;
        return folder / kApp.filename();
    }

    apptest::TempFolder m_runtime{"brivana-runtime-"};
    apptest::TempFolder m_work{"brivana-run-"};
    std::optional<std::string> m_saved;
};

} // namespace

// SDL2 and the forty libraries it links are opened when the controller layer
// starts: linked into the application, the loader would map and relocate them
// before main() of every launch.
TEST_F(AppBinaryTest, TheLoaderBringsTheEngineButNotTheControllerLibraryBeforeMain)
{
    // The dynamic loader lists what it would load, and runs nothing.
    setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
    AppProcess app(kApp.parent_path() / "Brivana-app", m_work.path() / "loaded.txt");
    unsetenv("LD_TRACE_LOADED_OBJECTS");
    ASSERT_EQ(app.wait(), 0);
    auto loaded = app.output();
    EXPECT_NE(loaded.find("libjavascriptcoregtk"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("libSDL2"), std::string::npos) << loaded;
}

TEST_F(AppBinaryTest, RunsTheSampleBundleTakesAHandedOverURLAndExitsZeroOnSigterm)
{
    AppProcess app(kApp, m_work.path() / "first.log", {"brivana://from-the-command-line"});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("[brivana] ready")) << app.output();
    ASSERT_TRUE(app.waitForOutput("[brivana] opened URL: brivana://from-the-command-line\n")) << app.output();

    AppProcess second(kApp, m_work.path() / "second.log", {"brivana://handed/over?token=s3cr3t#f"});
    EXPECT_EQ(second.wait(), 0) << second.output();
    EXPECT_NE(second.output().find("accepted 1 dropped 0"), std::string::npos) << second.output();
    // Scheme and host only: a path or query may carry private data.
    EXPECT_TRUE(app.waitForOutput("[brivana] opened URL: brivana://handed\n")) << app.output();

    auto out = app.output();
    EXPECT_NE(out.find(R"(started with properties {"concurrentRoot":false})"), std::string::npos) << out;
    EXPECT_NE(out.find("[launch-screen] hidden"), std::string::npos) << out;
    EXPECT_NE(out.find("[uikit] launched; the delegate answered YES"), std::string::npos) << out;
    // The development build's keys are all zeros; none may be printed.
    EXPECT_EQ(out.find("0000000000000000"), std::string::npos) << out;
    EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
    EXPECT_EQ(out.find("/over"), std::string::npos) << out;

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

// Each signal that asks the app to stop (Ctrl-C, kill, the terminal closing)
// ends it cleanly: status 0, socket removed.
TEST_F(AppBinaryTest, EachStopSignalEndsTheAppWithStatus0)
{
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signo));
        AppProcess app(kApp, m_work.path() / "stop.log");
        ASSERT_TRUE(app.waitForOutput("[brivana] ready")) << app.output();
        app.signal(signo);
        EXPECT_EQ(app.rawStatus(), 0) << app.output();
        EXPECT_TRUE(std::filesystem::is_empty(m_runtime.path())
                    || !std::filesystem::exists(m_runtime.path() / "app.brivana.urls")) << app.output();
    }
}

// A script that never gives the thread back, after the launch or while the
// bundle loads, does not keep the app alive: a stop signal still ends it
// with status 0, in bounded time, saying once that the script was interrupted.
TEST_F(AppBinaryTest, ABusyScriptIsInterruptedAtStopAndTheAppExitsZero)
{
    struct Case {
        const char* name;
        const char* bundle;
        const char* busy; // printed once the loop is about to start
    };
    const Case cases[] = {
        {"a loop in a timer", "host.registerComponent('brivana', () => { host.modules.LaunchScreen.hide();"
                              " setTimeout(() => { console.log('spinning'); for (;;) {} }, 200); });", "spinning"},
        {"a loop at load", "console.log('loading'); for (;;) {}", "loading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppProcess app(appCopy(c.bundle), m_work.path() / "busy.log");
        ASSERT_TRUE(app.waitForOutput(c.busy)) << app.output();
        std::this_thread::sleep_for(300ms); // well inside the loop
        auto stopAt = std::chrono::steady_clock::now();
        app.signal(SIGTERM);
        EXPECT_EQ(app.rawStatus(20s), 0) << app.output();
        EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 10s);
        auto out = app.output();
        auto line = out.find("it was interrupted");
        EXPECT_NE(line, std::string::npos) << out;
        EXPECT_EQ(out.find("it was interrupted", line + 1), std::string::npos) << out;
        std::filesystem::remove_all(m_work.path() / "Copy.app");
    }
}

// `Brivana | head -1`: the reader of its output goes away. Later writes fail
// quietly; the app runs on and still stops cleanly.
TEST_F(AppBinaryTest, AnOutputReaderThatGoesAwayDoesNotKillTheApp)
{
    AppProcess app(kApp, "");
    ASSERT_TRUE(app.readPipeUntil("[brivana] ready")) << app.piped();
    app.closePipe();
    // The hand-over makes the app write to its closed output.
    AppProcess second(kApp, m_work.path() / "second.log", {"brivana://after-the-reader-left"});
    EXPECT_EQ(second.wait(), 0) << second.output();
    AppProcess third(kApp, m_work.path() / "third.log", {"brivana://and-again"});
    EXPECT_EQ(third.wait(), 0) << third.output();
    app.signal(SIGTERM);
    EXPECT_EQ(app.rawStatus(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_runtime.path() / "app.brivana.urls"));
}

using testsupport::statusHasSignal;

// From the process's first act of its own, before main and its start-up
// work, a stop signal ends it cleanly instead of with status 143.
TEST_F(AppBinaryTest, AStopSignalWhileStartingEndsTheAppWithStatus0)
{
    AppProcess app(kApp, m_work.path() / "early.log");
    ASSERT_TRUE(app.started());
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(statusHasSignal(app.pid(), "SigIgn", SIGPIPE) && statusHasSignal(app.pid(), "SigBlk", SIGTERM)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    app.signal(SIGTERM);
    EXPECT_EQ(app.rawStatus(), 0) << app.output();
}

namespace {

// The CPU time (user and system) a process has used so far.
std::chrono::milliseconds cpuTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    for (int field = 3; field < 14; ++field)
        fields >> skip;
    long user = 0, system = 0;
    fields >> user >> system;
    return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

sockaddr_in loopback(unsigned short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A connection to 127.0.0.1:port that sends nothing (-1 when none could be made).
int idleConnection(unsigned short port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    auto address = loopback(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Anyone on the machine can open connections to the panel without its
// token. More of them than the app has descriptors, kept up, must leave the
// app able to take a hand-over, answer a page, and idle rather than spin.
TEST_F(AppBinaryTest, AFloodOfConnectionsWithoutTheTokenNeitherStallsTheAppNorMakesItSpin)
{
    // The app gets few descriptors; the flood is more than all of them.
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit few = saved;
    few.rlim_cur = 128;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    setenv("BRIVANA_PANEL", "on", 1);
    AppProcess app(kApp, m_work.path() / "app.log");
    unsetenv("BRIVANA_PANEL");
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForOutput("[brivana] ready")) << app.output();
    auto out = app.output();
    const std::string marker = "the live panel: http://127.0.0.1:";
    auto at = out.find(marker);
    ASSERT_NE(at, std::string::npos) << out;
    const auto port = static_cast<unsigned short>(std::stoi(out.substr(at + marker.size())));

    // Kept up: a connection the app closes is made again.
    std::vector<int> flood;
    auto keepUp = [&](std::chrono::milliseconds during) {
        auto until = std::chrono::steady_clock::now() + during;
        while (std::chrono::steady_clock::now() < until) {
            for (auto& fd : flood) {
                char byte;
                if (fd >= 0 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0) {
                    close(fd);
                    fd = -1;
                }
                if (fd < 0)
                    fd = idleConnection(port);
            }
            while (flood.size() < 300)
                flood.push_back(idleConnection(port));
            std::this_thread::sleep_for(50ms);
        }
    };
    // Held without a byte: the app takes what it can and must then idle.
    for (int i = 0; i < 300; ++i)
        flood.push_back(idleConnection(port));
    std::this_thread::sleep_for(1s);
    auto cpuBefore = cpuTime(app.pid());
    auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    auto cpu = cpuTime(app.pid()) - cpuBefore;
    auto wall = std::chrono::steady_clock::now() - wallBefore;
    // A spinning accept takes a whole core; load on the machine only lowers this.
    EXPECT_LT(cpu, wall / 2) << "the app used " << cpu.count() << " ms of CPU in "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(wall).count() << " ms";

    // While the flood holds: a hand-over, and a page's request.
    std::thread holding([&] { keepUp(3s); });
    AppProcess second(kApp, m_work.path() / "second.log", {"brivana://during/the-flood"});
    EXPECT_EQ(second.wait(), 0) << second.output();
    EXPECT_NE(second.output().find("accepted 1 dropped 0"), std::string::npos) << second.output();
    EXPECT_TRUE(app.waitForOutput("[brivana] opened URL: brivana://during\n")) << app.output();
    int page = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback(port);
    ASSERT_EQ(connect(page, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /panel.css HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(page, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    timeval tv{30, 0};
    setsockopt(page, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[64] = {};
    EXPECT_GT(recv(page, buffer, sizeof buffer - 1, 0), 0);
    EXPECT_EQ(std::string(buffer).rfind("HTTP/1.1 200", 0), 0u) << buffer;
    close(page);
    holding.join();
    for (int fd : flood)
        if (fd >= 0)
            close(fd);

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0) << app.output();
    // Out of descriptors, each listener says so once, not once per try.
    out = app.output();
    std::size_t said = 0;
    for (auto at = out.find("Too many open files"); at != std::string::npos; at = out.find("Too many open files", at + 1))
        ++said;
    EXPECT_LE(said, 2u) << out;
}
