// The app with --watch, end to end: the real app runs a bundle that the test
// rewrites (in place, by a rename, in pieces, badly), or is sent SIGUSR1;
// each change runs the bundle again in place, and the process's status is
// that of its last run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <sstream>
#include <thread>

#include "ProcessStatus.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

const std::filesystem::path kApp = BRIVANA_APP_EXECUTABLE;

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The app started with `args` in a folder of its own, stdout and stderr in
// one log; killed if the test leaves it running.
class App {
public:
    // Runs `--bundle <its bundle>` with `options`.
    App(const std::string& script, std::vector<std::string> options)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brivana-watch-XXXXXX").string();
        m_folder = mkdtemp(pattern.data());
        m_log = m_folder / "output.log";
        m_bundle = m_folder / "test.jsbundle";
        std::ofstream(m_bundle) << script;
        m_args = {"--bundle", m_bundle.string()};
        m_args.insert(m_args.end(), options.begin(), options.end());
    }
    ~App()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove_all(m_folder);
    }
    const std::filesystem::path& bundle() const { return m_bundle; }
    std::string log() const { return readFile(m_log); }

    void start()
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> args = m_args;
        args.insert(args.begin(), kApp.string());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&m_pid, kApp.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // Waits until the log holds `part` at least `times` times.
    bool waitFor(const std::string& part, std::size_t times = 1) const
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (count(log(), part) < times) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    void signal(int signo) const { kill(m_pid, signo); }
    // The exit status (-1: killed, or still running after 30 s).
    int wait()
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) != m_pid) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                m_pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Replaces the bundle the way most bundlers do: a new file renamed over it.
    void save(const std::string& script) const
    {
        auto next = m_folder / "test.jsbundle.next";
        std::ofstream(next) << script;
        std::filesystem::rename(next, m_bundle);
    }
    // Rewrites it in place, in pieces.
    void saveInPieces(const std::string& script) const
    {
        std::ofstream out(m_bundle, std::ios::trunc);
        for (std::size_t at = 0; at < script.size(); at += 16)
            out << script.substr(at, 16) << std::flush;
    }

    // Until the launcher (or the application) holds `signo` back.
    bool waitUntilHeld(int signo) const
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!testsupport::statusHasSignal(m_pid, "SigBlk", signo))
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        return true;
    }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_log;
    std::filesystem::path m_bundle;
    std::vector<std::string> m_args;
    pid_t m_pid = -1;
};

// A run that logs what its component received, then ends with `status`.
std::string runEndingWith(int status, const std::string& mark)
{
    return "host.registerComponent('brivana', function (props) {\n"
           "  console.log('" + mark + " ' + JSON.stringify(props));\n"
           "  setTimeout(function () { host.exit(" + std::to_string(status) + "); }, 0);\n"
           "});\n";
}

} // namespace

// Each save runs the suite again, with its own status line; a bad edit is
// reported as a failed run and the process stays for the next good save;
// stopped between runs, the process ends with the status of the last run.
TEST(Watch, EachSaveRunsTheBundleAgainAndTheLastRunsStatusIsTheProcesss)
{
    App run(runEndingWith(3, "first"), {"--watch", "--time-limit", "60"});
    run.start();
    ASSERT_TRUE(run.waitFor("the run ended with status 3; watching for changes")) << run.log();
    EXPECT_TRUE(run.waitFor(R"(first {"concurrentRoot":false})")) << run.log();

    run.save(runEndingWith(0, "second"));
    ASSERT_TRUE(run.waitFor("the run ended with status 0; watching for changes")) << run.log();
    EXPECT_TRUE(run.waitFor(R"(second {"concurrentRoot":false})")) << run.log();
    EXPECT_TRUE(run.waitFor("[scripthost] reloaded test.jsbundle in ")) << run.log();
    EXPECT_TRUE(run.waitFor("ms (the bundle changed)")) << run.log();

    // A bad edit: reported as a failed load, and the process stays up.
    run.saveInPieces("host.registerComponent('brivana', function () { ");
    ASSERT_TRUE(run.waitFor("the bundle did not load; the run ended with status 3; watching for changes")) << run.log();
    EXPECT_TRUE(run.waitFor("[scripthost] reload of test.jsbundle failed after ")) << run.log();

    run.saveInPieces(runEndingWith(5, "fixed"));
    ASSERT_TRUE(run.waitFor("the run ended with status 5; watching for changes")) << run.log();
    EXPECT_TRUE(run.waitFor(R"(fixed {"concurrentRoot":false})")) << run.log();

    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 5) << run.log();
    EXPECT_NE(run.log().find("received SIGTERM; ending with the last run's status 5"), std::string::npos) << run.log();
}

// Stopped while a run is under way, the run never reads as a pass.
TEST(Watch, StoppedDuringARunEndsWithTheSignalsStatus)
{
    App run(runEndingWith(0, "quick"), {"--watch"});
    run.start();
    ASSERT_TRUE(run.waitFor("the run ended with status 0")) << run.log();
    run.save("host.registerComponent('brivana', function () { console.log('slow run is up'); });");
    ASSERT_TRUE(run.waitFor("slow run is up")) << run.log();
    run.signal(SIGINT);
    EXPECT_EQ(run.wait(), 130) << run.log();
}

// SIGUSR1 asks for a reload: with --watch the bundle runs again (logged as
// such); without it the signal is logged and ignored, and never ends the
// process, also while it is still starting.
TEST(Watch, SIGUSR1ReloadsWithWatchAndIsIgnoredWithout)
{
    // The engine's collector runs meanwhile: SIGUSR1 is not the engine's
    // signal for suspending its threads, so none of these lands there.
    const std::string script = "host.registerComponent('brivana', function () { console.log('component up'); });"
                               "setInterval(() => { globalThis.junk = Array.from({ length: 20000 }, (_, i) => ({ i })); }, 1);";
    {
        App run(script, {"--watch"});
        run.start();
        ASSERT_TRUE(run.waitFor("component up")) << run.log();
        for (std::size_t reloads = 1; reloads <= 5; ++reloads) {
            run.signal(SIGUSR1);
            ASSERT_TRUE(run.waitFor("ms (SIGUSR1)", reloads)) << run.log();
        }
        EXPECT_EQ(count(run.log(), "component up"), 6u) << run.log();
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(), 143) << run.log();
    }
    {
        App run(script, {"--time-limit", "60"});
        run.start();
        ASSERT_TRUE(run.waitUntilHeld(SIGUSR1));
        run.signal(SIGUSR1); // while starting: held back, not fatal
        ASSERT_TRUE(run.waitFor("component up")) << run.log();
        run.signal(SIGUSR1);
        ASSERT_TRUE(run.waitFor("received SIGUSR1; reloading is on only with --watch, so it is ignored", 2)) << run.log();
        EXPECT_EQ(count(run.log(), "component up"), 1u) << run.log();
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(), 143) << run.log();
    }
}

// The bench's own controllers go with the run that attached them: the next
// run starts, as a fresh launch does, with none plugged in.
TEST(Watch, ControllersABenchRunAttachedAreUnpluggedByTheReload)
{
    App run(R"(
      host.registerComponent('brivana', function () {});
      host.modules.TestBench.attachController({ name: 'Bench Pad' }).then((id) => console.log('attached ' + id));
    )", {"--watch", "--time-limit", "60"});
    run.start();
    ASSERT_TRUE(run.waitFor("attached ")) << run.log();
    run.save(R"(
      host.registerComponent('brivana', function () {});
      const names = [];
      host.events.addListener('GamepadVibration', 'controllerDidConnect', (b) => names.push(b.controllerName));
      setTimeout(() => {
        host.modules.GamepadVibration.getCurrentlyConnectedGamepadName((name) => {
          console.log('second run sees ' + JSON.stringify(names) + ' current ' + name);
          host.exit(0);
        });
      }, 300);
    )");
    ASSERT_TRUE(run.waitFor("the run ended with status 0")) << run.log();
    EXPECT_NE(run.log().find("second run sees [] current null"), std::string::npos) << run.log();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.log();
}

// Each run reads only its own run's records, as after a fresh launch: the
// device's haptic record starts empty, and a controller of the run before
// is no longer the bench's to read.
TEST(Watch, EachRunStartsWithEmptyTestBenchRecords)
{
    const std::string play = R"(
      const bench = host.modules.TestBench;
      const tap = (intensity) => host.modules.HapticEngine.vibrate({ hapticEvents: [{ eventType: { rawValue: 'HapticTransient' },
        relativeTime: 0, duration: 0, parameters: [{ parameterID: { rawValue: 'HapticIntensity' }, value: intensity }] }] });
      const played = async (count) => {
        for (let i = 0; i < 500; i++) {
          const record = await bench.hapticRecord();
          if (record.length >= count) return record;
          await new Promise((resolve) => setTimeout(resolve, 10));
        }
        return await bench.hapticRecord();
      };
      host.registerComponent('brivana', function () {});
    )";
    App run(play + R"(
      (async () => {
        const id = await bench.attachController({ name: 'First Run Pad' });
        await tap(0.25);
        console.log('first run: controller ' + id + ', device ' + JSON.stringify((await played(1)).map((e) => e.intensity)));
        host.exit(0);
      })();
    )", {"--watch", "--time-limit", "60"});
    run.start();
    ASSERT_TRUE(run.waitFor("the run ended with status 0")) << run.log();
    const auto log = run.log();
    const auto at = log.find("first run: controller ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(", device [0.25]"), std::string::npos) << log;
    const std::string id = log.substr(at + 22, log.find(',', at) - at - 22);

    run.save(play + R"(
      const settle = (p) => p.then((r) => 'a record of ' + r.length, (e) => e.code + ': ' + e.message);
      (async () => {
        const before = await bench.hapticRecord();
        const motors = await settle(bench.motorRecord()" + id + R"());
        const felt = await settle(bench.hapticRecord()" + id + R"());
        await tap(0.5);
        const own = (await played(1)).map((e) => e.intensity);
        console.log('second run: device ' + JSON.stringify(before) + ' then ' + JSON.stringify(own));
        console.log('second run, motors: ' + motors);
        console.log('second run, felt: ' + felt);
        host.exit(0);
      })();
    )");
    ASSERT_TRUE(run.waitFor("the run ended with status 0", 2)) << run.log();
    const auto second = run.log();
    EXPECT_NE(second.find("second run: device [] then [0.5]"), std::string::npos) << second;
    const std::string refused = "Unknown controller: the virtual controller " + id + " was detached before the script was reloaded";
    EXPECT_NE(second.find("second run, motors: " + refused), std::string::npos) << second;
    EXPECT_NE(second.find("second run, felt: " + refused), std::string::npos) << second;
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.log();
}

// A burst of saves, each followed by SIGUSR1: whatever reloads they make,
// each run the reloads start has exactly one reload line, said before the
// next run starts, so the lines alternate with the runs; none says failed,
// and the last save is the one that runs.
TEST(Watch, EveryReloadOfABurstOfSavesLogsOneLineInOrder)
{
    App run(runEndingWith(0, "save 0"), {"--watch"});
    run.start();
    ASSERT_TRUE(run.waitFor("the run ended with status 0; watching for changes")) << run.log();
    for (int save = 1; save <= 100; ++save) {
        run.save(runEndingWith(0, "save " + std::to_string(save)));
        run.signal(SIGUSR1);
    }
    ASSERT_TRUE(run.waitFor(R"(save 100 {"concurrentRoot":false})")) << run.log();
    // Each run's line, once all have been said and the last run has ended.
    auto settled = [](const std::string& log) {
        auto last = log.rfind("[scripthost] reload");
        return last != std::string::npos && log.compare(last, 22, "[scripthost] reloaded ") == 0 &&
               count(log, "[scripthost] reload") == count(log, "[testbench] run ") &&
               log.find("the run ended with status 0", log.rfind("[testbench] run ")) != std::string::npos;
    };
    auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string log = run.log();
    while (!settled(log) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        log = run.log();
    }
    std::string order; // R: a run starts, L: a reload's line
    std::istringstream lines(log);
    std::string lastLine;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[testbench] run ") != std::string::npos)
            order += 'R';
        if (line.find("[scripthost] reload") != std::string::npos) {
            order += 'L';
            lastLine = line;
        }
    }
    ASSERT_GE(order.size(), 2u) << log;
    std::string alternating;
    for (std::size_t i = 0; i < order.size() / 2; ++i)
        alternating += "RL";
    EXPECT_EQ(order, alternating) << log;
    EXPECT_NE(lastLine.find("[scripthost] reloaded test.jsbundle in "), std::string::npos) << log;
    // Every save was good: a reload cut short by the next is overtaken, never failed.
    EXPECT_EQ(count(log, "failed after"), 0u) << log;
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.log();
}
