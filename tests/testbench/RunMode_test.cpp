// The app run on a given bundle: how each way of ending maps to its status,
// and that a normal launch offers none of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "HapticTraceOutput.h"
#include "ProcessStatus.h"
#include "RunMode.h"
#include "ScriptHarness.h"

// Handed to each spawn, so a variable that a test sets with setenv just before runApp reaches the
// app.
extern char** environ;

using namespace std::chrono_literals;

namespace {

const std::filesystem::path kApp = BRIVANA_APP_EXECUTABLE;

// Holds the bundle and the logs of a run. The folder and all in it are removed at the end of the
// scope, so a test must read what it needs before then.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp overwrites the six X in place, which is why the pattern is a writable string and
        // not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "brivana-bench-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct Run {
    int status = -1; // -1: killed, or still running at the deadline
    std::string output;
    std::string errors; // stderr, when kept apart
};

// A file that cannot be opened reads as empty text, so waitForLog can poll without checking first
// whether the log is there.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the app with `args`, stdout and stderr together unless `stderrApart`;
// `whileRunning` gets the pid once it started.
Run runApp(const std::filesystem::path& folder, std::vector<std::string> args,
           const std::function<void(pid_t, const std::filesystem::path&)>& whileRunning = nullptr,
           bool stderrApart = false)
{
    auto log = folder / "output.log";
    auto errors = folder / "errors.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC matters where one folder serves several runs: text left by an earlier run must not
    // satisfy the checks of a later one.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added. In the shared case stderr is duplicated after
    // stdout was redirected, so both use one open file and one write position and cannot overwrite
    // each other's lines.
    if (stderrApart)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The program name has to go in before the pointers are collected below: an insertion moves
    // the strings and would leave earlier pointers dangling.
    args.insert(args.begin(), kApp.string());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null.
    argv.push_back(nullptr);
    pid_t pid = -1;
    Run run;
    // posix_spawn returns its error number directly. A failed start keeps the initial status of -1
    // and empty output, which no test here expects.
    if (posix_spawn(&pid, kApp.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        return run;
    posix_spawn_file_actions_destroy(&actions);
    // Runs before the first waitpid, so the child has not been reaped and its pid cannot have
    // passed to another process: a callback may signal it even if it has already ended. The
    // deadline below starts only once the callback has returned.
    if (whileRunning)
        whileRunning(pid, log);
    // Longer than the time limits the tests pass (at most 50 s), so a hanging script is normally
    // ended by the app itself, with a status and a message, and this is only the last resort.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    // WNOHANG returns 0 while the child still runs, which keeps the loop able to notice the
    // deadline.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Blocks until the killed child is reaped, so no zombie stays behind. The status then
            // tells of a signal and becomes -1 below.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Only a process that ended by itself has an exit status. One killed by SIGTERM gives -1 here,
    // not the 143 a shell would show, so the signal test can tell an orderly end from a plain
    // kill.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after the child has ended, when it can add nothing more to the log.
    run.output = readFile(log);
    if (stderrApart)
        run.errors = readFile(errors);
    return run;
}

// Waits until the log of a run shows `part` (false at the deadline).
bool waitForLog(const std::filesystem::path& log, const std::string& part)
{
    auto deadline = std::chrono::steady_clock::now() + 30s;
    // Reads the whole log again at each look, so a text that was half written at the last look is
    // found at the next.
    while (readFile(log).find(part) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

using testsupport::statusHasSignal;

std::filesystem::path writeBundle(const TempFolder& folder, const std::string& script)
{
    auto path = folder.path() / "test.jsbundle";
    // The temporary stream is flushed and closed at the end of this statement, so the app finds
    // the complete script once the path is returned.
    std::ofstream(path) << script;
    return path;
}

// The root component the host runs; a run without one ends at once.
const std::string kRoot = "host.registerComponent('brivana', function () {});\n";

} // namespace

// Runs one bundle per case and checks the exit status together with the text that explains it,
// since the same status can have several causes: 1 stands for an uncaught error and for an
// unhandled rejection alike.
TEST(RunMode, EachWayOfEndingHasItsStatusAndALineSayingWhy)
{
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> says;
        // Text that must not appear. The default lets most cases leave it out.
        std::vector<std::string> never = {};
    };
    // The scripts follow kRoot, so a root component is registered before they act, unless the
    // bundle does not compile at all. In the bad status case five rejected values must give five
    // RangeErrors, and the host.exit(9) after them proves that none of the five ended the run. The
    // load failures forbid "root component" because only the failed load may be reported.
    const Case cases[] = {
        {"host.exit", "setTimeout(function () { host.exit(7); }, 0);", {}, 7, {"host.exit(7); ending with status 7"}},
        {"the first exit wins", "host.exit(5); host.exit(6);", {}, 5, {"ending with status 5"}},
        {"the test module is there", "host.exit(typeof host.modules.TestBench === 'object' ? 0 : 4);", {}, 0, {}},
        {"bad statuses throw at the call site",
         "var names = [256, -1, 1.5, '3', NaN].map(function (s) { try { host.exit(s); } catch (e) { return e.name; } });"
         "console.log(names.join(',')); host.exit(9);",
         {}, 9, {"RangeError,RangeError,RangeError,RangeError,RangeError", "ending with status 9"}},
        {"an uncaught exception", "setTimeout(function () { throw new Error('boom'); }, 0);", {}, 1,
         {"boom", "uncaught error (--keep-going carries on); ending with status 1"}},
        {"an exception in an event listener",
         "host.events.addListener('Links', 'url', function () { throw new Error('in listener'); });"
         "host.modules.LaunchScreen.hide(); host.modules.TestBench.openURL('brivana://x');", {}, 1, {"in listener", "ending with status 1"}},
        {"an unhandled rejection", "Promise.reject(new Error('nobody listens'));", {}, 1,
         {"Unhandled promise rejection", "nobody listens", "ending with status 1"}},
        {"a rejection handled in the same turn is fine",
         "var p = Promise.reject(new Error('handled')); p.catch(function () {}); setTimeout(function () { host.exit(0); }, 50);",
         {}, 0, {"host.exit(0); ending with status 0"}},
        {"--keep-going carries on",
         "setTimeout(function () { throw new Error('boom'); }, 0); Promise.reject(new Error('lost'));"
         "setTimeout(function () { host.exit(0); }, 100);",
         {"--keep-going"}, 0, {"boom", "lost", "host.exit(0); ending with status 0"}},
        {"the time limit", "/* waits forever */", {"--time-limit", "0.3"}, testbench::kTimeLimitStatus,
         {"the time limit of 0.3 s was reached; ending with status 124"}},
        {"a bundle that does not compile", "function (", {}, testbench::kLoadFailureStatus,
         {"Failed to load the script bundle", "the bundle did not load; ending with status 3"}, {"root component"}},
        {"a bundle that throws while loading", "throw new TypeError('at load');", {}, testbench::kLoadFailureStatus,
         {"at load", "ending with status 3"}, {"root component"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, removed before the next one starts.
        TempFolder folder;
        std::vector<std::string> args = {"--bundle", writeBundle(folder, kRoot + c.script).string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Only the time limit case brings its own value. The 30 s given to the others stay below
        // the 60 s of runApp, so a hang ends with the time limit's status and message instead of a
        // bare -1.
        if (std::find(args.begin(), args.end(), "--time-limit") == args.end())
            args.insert(args.end(), {"--time-limit", "30"}); // a hang fails fast
        auto run = runApp(folder.path(), args);
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const auto& part : c.says)
            EXPECT_NE(run.output.find(part), std::string::npos) << "missing \"" << part << "\" in:\n" << run.output;
        for (const auto& part : c.never)
            EXPECT_EQ(run.output.find(part), std::string::npos) << "\"" << part << "\" in:\n" << run.output;
    }
}

// The root component is looked up once the bundle's first turn is over: a
// misnamed one ends the run at once, naming what was registered, instead of
// waiting for the time limit. A failed load says so and nothing else.
TEST(RunMode, ARunWithoutTheRootComponentEndsAtOnceNamingWhatWasRegistered)
{
    struct Case {
        const char* what;
        // Written without kRoot, since the registration itself is under test. An empty script
        // stands for a bundle file that does not exist.
        std::string script;
        int status;
        std::vector<std::string> says;
        std::vector<std::string> never = {};
    };
    // Two cases mark the edge of the first turn: a component registered in a promise callback is
    // still in time and ends the run with 0, while one registered from a 0 ms timer comes too late
    // and gives the load failure status, though its function would have called host.exit(0) as
    // well.
    const Case cases[] = {
        {"another name", "host.registerComponent('app', function () {});", testbench::kLoadFailureStatus,
         {"[testbench] no root component \"brivana\" is registered (registered: \"app\"); ending with status 3\n"}},
        {"several other names",
         "host.registerComponent('app', function () {}); host.registerComponent('Brivana', function () {});",
         testbench::kLoadFailureStatus, {"(registered: \"app\", \"Brivana\"); ending with status 3"}},
        {"none at all", "console.log('nothing registered');", testbench::kLoadFailureStatus,
         {"no root component \"brivana\" is registered (registered: none); ending with status 3"}},
        {"registered only in a later turn",
         "setTimeout(function () { host.registerComponent('brivana', function () { host.exit(0); }); }, 0);",
         testbench::kLoadFailureStatus, {"(registered: none); ending with status 3"}},
        {"registered in a promise of the first turn",
         "Promise.resolve().then(function () { host.registerComponent('brivana', function () { host.exit(0); }); });", 0,
         {"host.exit(0); ending with status 0"}, {"root component"}},
        {"the root component runs with its properties",
         "host.registerComponent('brivana', function (props) { host.exit(props.concurrentRoot === false ? 0 : 5); });", 0,
         {"host.exit(0); ending with status 0"}, {"root component"}},
        {"a failed load after registering another name",
         "host.registerComponent('app', function () {}); throw new Error('late');", testbench::kLoadFailureStatus,
         {"late", "the bundle did not load; ending with status 3"}, {"root component"}},
        {"a missing bundle", "", testbench::kLoadFailureStatus, {"cannot read", "the bundle did not load; ending with status 3"},
         {"root component"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // The empty script writes nothing, so the path names a file that is absent from the new
        // folder.
        auto bundle = c.script.empty() ? folder.path() / "absent.jsbundle" : writeBundle(folder, c.script);
        auto run = runApp(folder.path(), {"--bundle", bundle.string(), "--time-limit", "30"});
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const auto& part : c.says)
            EXPECT_NE(run.output.find(part), std::string::npos) << "missing \"" << part << "\" in:\n" << run.output;
        for (const auto& part : c.never)
            EXPECT_EQ(run.output.find(part), std::string::npos) << "\"" << part << "\" in:\n" << run.output;
    }
}

// URLs on the command line reach the script's first "url" listener, in
// order and before one opened later, however long after hiding the launch
// screen the script starts listening.
TEST(RunMode, URLsOpenedAtLaunchReachAListenerAddedAfterTheLaunchScreenIsHidden)
{
    struct Case {
        const char* what;
        const char* script;
    };
    // The cases differ only in when listen() runs relative to hide(): before it, after it in the
    // same turn, or in a later turn with a short or a long gap.
    const Case cases[] = {
        {"listening, then hiding", "listen(); host.modules.LaunchScreen.hide();"},
        {"hiding, then listening in the same turn", "host.modules.LaunchScreen.hide(); listen();"},
        {"listening 1 ms after hiding", "host.modules.LaunchScreen.hide(); setTimeout(listen, 1);"},
        {"listening 300 ms after hiding", "host.modules.LaunchScreen.hide(); setTimeout(listen, 300);"},
    };
    // The status tells what went wrong: 0 for all three URLs in order, 8 for three in another
    // order, 9 when fewer than three came within 5 s. listen() opens the third URL only after
    // adding its listener, so it must come behind the two from the command line. The 5 s leave
    // room for the 300 ms case and end well before the 30 s limit, so the URLs that did arrive get
    // logged.
    const std::string common = kRoot + R"(
        var got = [];
        function listen() {
          host.events.addListener('Links', 'url', function (e) {
            got.push(e.url);
            if (got.length === 3) {
              console.log('got ' + got.join(' '));
              host.exit(got.join(' ') === 'brivana://a/1 brivana://a/2 brivana://later' ? 0 : 8);
            }
          });
          host.modules.TestBench.openURL('brivana://later');
        }
        setTimeout(function () { console.log('got ' + got.join(' ')); host.exit(9); }, 5000);
    )";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // The two URLs follow the options as plain arguments; their order here is the order the
        // script checks.
        auto run = runApp(folder.path(), {"--bundle", writeBundle(folder, common + c.script).string(), "--time-limit", "30",
                                          "brivana://a/1", "brivana://a/2"});
        EXPECT_EQ(run.status, 0) << run.output;
    }
}

// TestBench.openURL before LaunchScreen.hide(): the promise resolves true,
// but the URL is held until the launch ends. A run that ends first (its
// listener would have ended it with 0) says so on stderr, with its usual
// status; one that hides gets the event.
TEST(RunMode, AURLOpenedBeforeTheLaunchEndsIsHeldUntilTheLaunchScreenIsHidden)
{
    struct Case {
        const char* what;
        const char* script;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> says;
        std::vector<std::string> never;
    };
    // Shared by the cases that never hide the launch screen and by the check on stderr at the end.
    const std::string held = "1 URL(s) held: the launch screen was never hidden";
    // In the host.exit case the 300 ms delay gives the promise time to settle, so that "opened
    // true" is logged before the run ends with 5.
    const Case cases[] = {
        {"never hidden, the time limit", "", {"--time-limit", "1"}, testbench::kTimeLimitStatus,
         {"opened true", "the time limit of 1 s was reached; ending with status 124", held, "LaunchScreen.hide()"}, {}},
        {"never hidden, host.exit", "setTimeout(function () { host.exit(5); }, 300);", {"--time-limit", "30"}, 5,
         {"opened true", "ending with status 5", held}, {}},
        {"hidden once opened", "opened.then(function () { host.modules.LaunchScreen.hide(); });", {"--time-limit", "30"}, 0,
         {"opened true", "got brivana://held/1"}, {"URL(s) held"}},
    };
    // The listener ends the run with 0 as soon as the URL arrives. A status of 124 or 5 therefore
    // also proves that the event was not delivered before the end.
    const std::string common = kRoot + R"(
        host.events.addListener('Links', 'url', function (e) { console.log('got ' + e.url); host.exit(0); });
        var opened = host.modules.TestBench.openURL('brivana://held/1');
        opened.then(function (answer) { console.log('opened ' + answer); });
    )";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::vector<std::string> args = {"--bundle", writeBundle(folder, common + c.script).string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // stderr is kept apart, so that the stream carrying the notice about held URLs can be
        // checked below.
        auto run = runApp(folder.path(), args, nullptr, true);
        EXPECT_EQ(run.status, c.status) << run.output << run.errors;
        // The expected texts may be on either stream, so they are looked for in both together.
        const std::string all = run.output + run.errors;
        for (const auto& part : c.says)
            EXPECT_NE(all.find(part), std::string::npos) << "missing \"" << part << "\" in:\n" << all;
        for (const auto& part : c.never)
            EXPECT_EQ(all.find(part), std::string::npos) << "\"" << part << "\" in:\n" << all;
        // The cases with a status other than 0 are the ones that never hide the launch screen, and
        // their notice must be on stderr itself, not just somewhere in the output.
        if (c.status != 0)
            EXPECT_NE(run.errors.find(held), std::string::npos) << "said on stderr:\n" << run.errors;
    }
}

TEST(RunMode, BadCommandLinesAndMissingBundlesEndWithOneClearLine)
{
    // The three runs share this folder one after another; each starts with an emptied log.
    TempFolder folder;
    // The option is misspelled on purpose.
    auto unknown = runApp(folder.path(), {"--bundel", "x.js"});
    EXPECT_EQ(unknown.status, testbench::kUsageStatus);
    // Compares the whole output, so a second line or any startup message ahead of this one fails
    // the test.
    EXPECT_EQ(unknown.output, "Brivana: unknown option \"--bundel\" (usage: Brivana [--watch] [--panel[=PORT]] [--bundle PATH [--time-limit SECONDS] "
                              "[--keep-going]] [--] [URL...])\n");

    // The message has to name the full path, so that a wrong path can be seen from the log alone.
    auto missing = runApp(folder.path(), {"--bundle", (folder.path() / "absent.jsbundle").string()});
    EXPECT_EQ(missing.status, testbench::kLoadFailureStatus);
    EXPECT_NE(missing.output.find("Failed to load the script bundle: cannot read " + (folder.path() / "absent.jsbundle").string()),
              std::string::npos)
        << missing.output;

    // A path that exists but is a folder counts as a bundle that did not load, with the same
    // status as a missing file.
    auto directory = runApp(folder.path(), {"--bundle", folder.path().string()});
    EXPECT_EQ(directory.status, testbench::kLoadFailureStatus) << directory.output;
}

TEST(RunMode, WithoutSDLAttachingAControllerRejectsInsteadOfPluggingIntoNothing)
{
    TempFolder folder;
    // Both outcomes end the run: 0 if the controller was attached, 6 if the promise was rejected.
    // The log line carries the reason checked below.
    auto bundle = writeBundle(folder, kRoot + "host.modules.TestBench.attachController({name: 'Pad'}).then("
                                      "function () { host.exit(0); },"
                                      "function (e) { console.log(e.code + ': ' + e.message); host.exit(6); });");
    // Set in the test's own environment, which the child inherits, and removed right after the run
    // so that later tests start without it.
    setenv("BRIVANA_CONTROLLERS", "none", 1);
    auto run = runApp(folder.path(), {"--bundle", bundle.string(), "--time-limit", "30"});
    unsetenv("BRIVANA_CONTROLLERS");
    EXPECT_EQ(run.status, 6) << run.output;
    EXPECT_NE(run.output.find("Unable to attach controller: the game controller layer runs without SDL"), std::string::npos)
        << run.output;
}

// A run stopped from outside (Ctrl-C, a CI job cancelled or timed out) must
// not read as a pass: it ends with the shell's status for the signal, also
// when the signal comes while the process is still starting.
TEST(RunMode, AStopSignalEndsARunWithTheConventionalStatus)
{
    // Pairs each signal with its name in the log line and its status.
    struct Case {
        int signo;
        const char* name;
        int status;
    };
    // The statuses are 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15 and
    // gives 143, SIGHUP is 1 and gives 129.
    const Case cases[] = {{SIGINT, "SIGINT", 130}, {SIGTERM, "SIGTERM", 143}, {SIGHUP, "SIGHUP", 129}};
    // Runs each signal at both moments, six runs in all.
    for (bool whileStarting : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (whileStarting ? " while starting" : " while running"));
            TempFolder folder;
            // The log line is the sign that the script is running. The script never ends the run
            // itself, so only the signal or the time limit can.
            auto bundle = writeBundle(folder, "host.registerComponent('brivana', function () { console.log('bench is up'); });");
            // The limit of 50 s is longer than the 30 s either wait below may take, so it does not
            // end the run before the signal is sent.
            auto run = runApp(folder.path(), {"--bundle", bundle.string(), "--time-limit", "50"}, [&](pid_t pid, const auto& log) {
                if (whileStarting) {
                    // The launcher (or the application it became) holds the
                    // stop signals from its first act on.
                    auto deadline = std::chrono::steady_clock::now() + 30s;
                    // Waits until the signal shows in the child's blocked mask, where signal n is
                    // bit n - 1: SIGTERM (15) is bit 14, 0x4000. A signal sent before that would
                    // meet the default action and kill the process, giving -1 instead of 143.
                    while (!statusHasSignal(pid, "SigBlk", c.signo) && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::yield();
                } else {
                    EXPECT_TRUE(waitForLog(log, "bench is up"));
                }
                kill(pid, c.signo);
            });
            EXPECT_EQ(run.status, c.status) << run.output;
            EXPECT_NE(run.output.find(std::string("[testbench] received ") + c.name + "; ending with status " +
                                      std::to_string(c.status) + "\n"),
                      std::string::npos)
                << run.output;
        }
    }
}

// --help and --version print on stdout and end with status 0 in either mode;
// nothing runs.
TEST(RunMode, HelpAndVersionPrintOnStdoutAndEndWithStatus0)
{
    TempFolder folder;
    // Would print a line and end with 9 if it ran, so both the status and the output show whether
    // the options stopped it.
    auto bundle = writeBundle(folder, "console.log('the bundle ran'); host.exit(9);").string();
    const std::string version = std::string("Brivana ") + BRIVANA_VERSION + "\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> says; // on stdout
    };
    // Parts of the help text, not the whole of it: the usage line, the options, the environment
    // variables and the statuses must be named, while the wording around them may change.
    const std::vector<std::string> help = {"usage: Brivana [--watch] [--panel[=PORT]] [--bundle PATH [--time-limit SECONDS] [--keep-going]] [--] [URL...]",
                                           "--watch", "SIGUSR1", "--panel[=PORT]", "BRIVANA_PANEL",
                                           "--help", "--version", "BRIVANA_TEST_FILTER", "124", "130", "143", "129"};
    // Each option is tried alone and after --bundle, where it must win over running the bundle.
    const Case cases[] = {
        {{"--help"}, help},
        {{"--bundle", bundle, "--time-limit", "5", "--help"}, help},
        {{"--version"}, {version}},
        {{"--bundle", bundle, "--version"}, {version}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto run = runApp(folder.path(), c.args, nullptr, true);
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        // With stderr kept apart, an empty string here means that everything was printed on
        // stdout.
        EXPECT_EQ(run.errors, "");
        for (const auto& part : c.says)
            EXPECT_NE(run.output.find(part), std::string::npos) << "missing \"" << part << "\" in:\n" << run.output;
        EXPECT_EQ(run.output.find("the bundle ran"), std::string::npos) << run.output;
    }
    // The loop only looks for the version within the output; this asks that nothing else is
    // printed with it.
    EXPECT_EQ(runApp(folder.path(), {"--version"}, nullptr, true).output, version);
}

// The example runner runs only the tests whose names contain
// BRIVANA_TEST_FILTER, and says so in its TAP output.
TEST(RunMode, TheExampleRunnerRunsOnlyTheTestsTheFilterNames)
{
    TempFolder folder;
    // Puts the runner's source ahead of three small tests in one bundle. The names are chosen so
    // that a filter can match none, one, two or all of them.
    auto bundle = writeBundle(folder, readFile(BRIVANA_EXAMPLE_RUNNER) + R"(
        host.registerComponent('brivana', function () {});
        test('alpha one', function () {});
        test('beta', function () {});
        test('alpha two', function () {});
    )");
    struct Case {
        // Unset and empty are separate cases, and both must run all tests without the "# only"
        // remark.
        const char* filter; // null: unset
        int status;
        std::vector<std::string> says;
        std::vector<std::string> never;
    };
    // The plan and the numbers count only the tests that run: with "alpha" the third test becomes
    // "ok 2" under a plan of 1..2. The filter is a plain substring, spaces included, so "a t"
    // finds "alpha two" but not "alpha one". One that matches nothing, such as "gamma", ends with
    // 1, so a mistyped filter does not read as a pass.
    const Case cases[] = {
        {nullptr, 0, {"1..3\n", "ok 1 - alpha one", "ok 2 - beta", "ok 3 - alpha two"}, {"# only"}},
        {"", 0, {"1..3\n", "ok 2 - beta"}, {"# only"}},
        {"alpha", 0, {"1..2\n", "ok 1 - alpha one", "ok 2 - alpha two", "# only the 2 of 3 tests whose names contain \"alpha\""},
         {"beta"}},
        {"a t", 0, {"1..1\n", "ok 1 - alpha two"}, {"alpha one", "beta"}},
        {"gamma", 1, {"1..0\n", "no test name contains \"gamma\""}, {"ok "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter ? c.filter : "(unset)");
        if (c.filter)
            setenv("BRIVANA_TEST_FILTER", c.filter, 1);
        auto run = runApp(folder.path(), {"--bundle", bundle.string(), "--time-limit", "30"});
        // Done after each case, whether or not it set the variable, so no filter carries over into
        // the next run.
        unsetenv("BRIVANA_TEST_FILTER");
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const auto& part : c.says)
            EXPECT_NE(run.output.find(part), std::string::npos) << "missing \"" << part << "\" in:\n" << run.output;
        for (const auto& part : c.never)
            EXPECT_EQ(run.output.find(part), std::string::npos) << "\"" << part << "\" in:\n" << run.output;
    }
}

// Without --bundle nothing of the run mode exists for the script.
TEST(RunMode, ANormalHostOffersNeitherExitNorTheTestModule)
{
    // Creates the host inside the test process, without the app's command line.
    testsupport::ScriptHarness harness;
    auto result = harness.eval("[typeof host.exit, typeof host.modules.TestBench]");
    // Stops here on a failure, because value would then hold the error and the comparison would
    // only hide its text.
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.value, boost::json::parse(R"(["undefined", "undefined"])"));
}

// The README's way to get a trace: the demo bundle runs to its own end and
// its haptics show on stderr.
TEST(RunMode, TheTraceDemoRunsToItsEndAndTracesTheDevice)
{
    TempFolder folder;
    // Runs the demo from its own place; the folder only receives the log. If the demo did not end
    // itself, the limit of 20 s would give 124 instead of 0.
    auto run = runApp(folder.path(), {"--bundle", BRIVANA_TRACE_DEMO, "--time-limit", "20"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("haptics source=device"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("host.exit(0); ending with status 0"), std::string::npos) << run.output;
}

// A loop on a bench controller shows in the run's trace under the id the
// bench gave, each line with the levels the motors are left at, and in its
// haptic record.
TEST(RunMode, AControllersLoopIsTracedUnderItsBenchId)
{
    TempFolder folder;
    // The listener is added before the controller is attached, so the connect event cannot be
    // missed, and the loop starts only after it came. One turn lasts 50 ms and the script waits
    // 300 ms, room for about six turns, of which the test asks for two. The script prints "turns"
    // in place of the count because the exact number depends on timing.
    auto bundle = writeBundle(folder, R"(
host.registerComponent('brivana', function () {
  (async function () {
    var bench = host.modules.TestBench, gamepad = host.modules.GamepadVibration;
    var connected = new Promise(function (done) {
      var s = host.events.addListener('GamepadVibration', 'controllerDidConnect', function () { s.remove(); done(); });
    });
    var id = await bench.attachController({ name: 'Trace Pad' });
    await connected;
    console.log('attached controller ' + id);
    await gamepad.vibrateInLoop({ hapticEvents: [{
      eventType: { rawValue: 'HapticContinuous' }, relativeTime: 0, duration: 0.05,
      parameters: [{ parameterID: { rawValue: 'HapticIntensity' }, value: 0.8 },
                   { parameterID: { rawValue: 'HapticSharpness' }, value: 0.25 }] }] });
    await new Promise(function (done) { setTimeout(done, 300); });
    await gamepad.stopVibration();
    var felt = await bench.hapticRecord(id);
    console.log('felt ' + (felt.length >= 2 ? 'turns' : felt.length) + ' levels ' + felt[0].heavy.toFixed(3) + ',' + felt[0].light.toFixed(3));
    await bench.detachController(id);
    host.exit(0);
  })();
});
)");
    auto run = runApp(folder.path(), {"--bundle", bundle.string(), "--time-limit", "20"});
    // Without a clean end the log may lack the lines read below, so the test stops here.
    ASSERT_EQ(run.status, 0) << run.output;
    auto at = run.output.find("attached controller ");
    ASSERT_NE(at, std::string::npos) << run.output;
    // "attached controller " is 20 characters long, and stoi stops at the first character that is
    // not a digit, so the rest of the log does no harm. An id of 3 gives the source "controller3".
    std::string source = "controller" + std::to_string(std::stoi(run.output.substr(at + 20)));

    std::istringstream lines(run.output);
    std::vector<HapticTraceLine> traced;
    // The log mixes script output with trace lines. Lines that do not parse are skipped, and so
    // are those of other sources.
    for (std::string line; std::getline(lines, line);)
        if (auto parsed = HapticTraceOutput::parseLine(line); parsed && parsed->source == source)
            traced.push_back(*parsed);
    // Each turn gives a start and an end, so two turns make four lines. The later use of
    // traced.back() also relies on the list not being empty.
    ASSERT_GE(traced.size(), 4u) << "two turns of the loop at least:\n" << run.output;
    // Felt (heavy 0.8, light 0.4) from each start; an end leaves silence, or
    // the felt levels when the next turn began first.
    auto levels = [](const HapticTraceLine& line) {
        // Three decimals as text avoid comparing floating-point values for equality. A missing
        // level prints as -1.000, which matches neither expected pair.
        char text[32];
        std::snprintf(text, sizeof text, "%.3f,%.3f", line.heavy.value_or(-1), line.light.value_or(-1));
        return std::string(text);
    };
    for (const auto& line : traced) {
        EXPECT_EQ(line.eventType, "HapticContinuous");
        if (line.kind == HapticChange::Kind::Start)
            EXPECT_EQ(levels(line), "0.800,0.400") << run.output;
        else
            EXPECT_TRUE(levels(line) == "0.000,0.000" || levels(line) == "0.800,0.400") << run.output;
    }
    // After stopVibration the last change must be an end that leaves both motors at zero; the felt
    // levels allowed for an end within the loop are not accepted here.
    EXPECT_EQ(traced.back().kind, HapticChange::Kind::End) << run.output;
    EXPECT_EQ(levels(traced.back()), "0.000,0.000") << "silent at the end:\n" << run.output;
    // The bench's own record must agree with the trace: at least two entries, the first with the
    // same two levels.
    EXPECT_NE(run.output.find("felt turns levels 0.800,0.400"), std::string::npos) << run.output;
}
