// A main.jsbundle that cannot run: the host posts the load failure, writes a
// clear report on stderr, and still answers calls made into it afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "NSNotificationCenter.h"
#include "RunLoop.h"
#include "ScriptHarness.h"
#include "ScriptHost.h"

using namespace std::chrono_literals;

namespace {

// Sends this process's stderr to a file while it lives.
class CapturedStderr {
public:
    explicit CapturedStderr(std::filesystem::path file) : m_file(std::move(file))
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        int fd = open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~CapturedStderr() { restore(); }
    std::string text()
    {
        restore();
        std::ifstream in(m_file);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    std::filesystem::path m_file;
    int m_saved = -1;
};

struct Run {
    bool failedNotification = false;
    bool loadedNotification = false;
    bool answered = false;
    std::string answer;
    std::string stderrText;
};

// Where the bundle comes from: the app answers no URL when the bundle lacks
// the resource, and a URL to a file that may have gone by the time it is read.
enum class Source { NoResource, VanishedFile, File };

// Starts a host on `bundle`, with console and reports going to the real
// stderr, then calls a module from a script.
Run runHost(Source source, const std::string& bundle)
{
    auto folder = std::filesystem::temp_directory_path() / ("brivana-hardening-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto url = folder / "main.jsbundle";
    std::filesystem::remove(url);
    if (source == Source::File)
        std::ofstream(url, std::ios::binary) << bundle;

    Run run;
    std::mutex mutex;
    int token = 0;
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(&token, scripthost::kJavaScriptDidFailToLoadNotification, [&](const NSNotification&) {
        std::lock_guard lock(mutex);
        run.failedNotification = true;
    });
    center.addObserver(&token, scripthost::kJavaScriptDidLoadNotification, [&](const NSNotification&) {
        std::lock_guard lock(mutex);
        run.loadedNotification = true;
    });
    {
        CapturedStderr captured(folder / "stderr.txt");
        {
            scripthost::ScriptHost::Options options;
            if (source != Source::NoResource)
                options.bundleURL = url;
            scripthost::ScriptHost host(std::move(options));
            RunLoop::main().resetStop();
            host.start();
            RunLoop::main().runUntilCondition([&] {
                std::lock_guard lock(mutex);
                return run.failedNotification || run.loadedNotification;
            }, 30s);
            host.evaluate("host.modules.HapticEngine.getDeviceCapabilities()", "after-failure.js", [&](bool ok, std::string text) {
                std::lock_guard lock(mutex);
                run.answered = ok;
                run.answer = text;
            });
            RunLoop::main().runUntilCondition([&] {
                std::lock_guard lock(mutex);
                return !run.answer.empty();
            }, 30s);
        }
        run.stderrText = captured.text();
    }
    center.removeObserver(&token);
    std::filesystem::remove_all(folder);
    return run;
}

} // namespace

TEST(BundleFailure, ABundleThatCannotRunIsReportedAndTheHostStillAnswers)
{
    struct Case {
        const char* label;
        Source source;
        std::string bundle;
        const char* report; // the stderr report, after "Failed to load the script bundle: "
    };
    const Case cases[] = {
        {"missing from the app", Source::NoResource, "", "there is no main.jsbundle in the application bundle"},
        {"gone before it is read", Source::VanishedFile, "", "cannot read "},
        {"empty", Source::File, "", "main.jsbundle is empty"},
        {"only blank lines", Source::File, "\n\t \r\n", "main.jsbundle is empty"},
        {"not UTF-8", Source::File, "var s = 'caf\xE9';", "main.jsbundle is not valid UTF-8 (first bad byte at offset 12)"},
        {"a UTF-16 surrogate written as UTF-8", Source::File, "var s = '\xED\xA0\x80';", "main.jsbundle is not valid UTF-8"},
        {"throws at load", Source::File, "host.registerComponent('brivana', () => {});\nthrow new RangeError('no start');",
         "main.jsbundle threw while loading: RangeError: no start"},
        {"does not parse", Source::File, "function (", "main.jsbundle threw while loading: SyntaxError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto run = runHost(c.source, c.bundle);
        EXPECT_TRUE(run.failedNotification);
        EXPECT_FALSE(run.loadedNotification);
        EXPECT_NE(run.stderrText.find(std::string("Failed to load the script bundle: ") + c.report), std::string::npos)
            << run.stderrText;
        EXPECT_TRUE(run.answered) << run.answer;
        EXPECT_EQ(testsupport::parseOrNull(run.answer),
                  (host::Value{{"supportsAudio", true}, {"supportsHaptics", true}})) << run.answer;
    }
}
