/*
 * Starts a script host on a bundle written to a temporary folder and turns its asynchronous
 * evaluations into blocking calls. Each evaluation hands the host a callback that fills a shared
 * result under a mutex, while the calling thread pumps the main run loop until that result is
 * marked done or the timeout passes. Console lines are collected under a separate mutex, since
 * they can be read while scripts still run.
 */
#include "ScriptHarness.h"

#include <cstdlib>
#include <fstream>
#include <memory>

#include "RunLoop.h"

namespace testsupport {

ScriptHarness::ScriptHarness(std::string bundle, std::shared_ptr<HostClock> clock)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brivana-test-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data()))
        m_folder = made;
    std::ofstream(m_folder / "main.jsbundle", std::ios::binary) << bundle;

    scripthost::ScriptHost::Options options;
    options.bundleURL = m_folder / "main.jsbundle";
    options.clock = std::move(clock);
    options.console = [this](const std::string& level, const std::string& text) {
        {
            std::lock_guard lock(m_mutex);
            m_console.push_back({level, text});
        }
        std::fprintf(stderr, "[script %s] %s\n", level.c_str(), text.c_str());
    };
    m_host = std::make_unique<scripthost::ScriptHost>(std::move(options));
    RunLoop::main().resetStop();
    m_host->start();
    eval("0"); // returns once the bundle has been loaded
}

ScriptHarness::~ScriptHarness()
{
    // The console callback captures this, and m_host is declared before m_mutex and m_console, so
    // left to the member destructors it would outlive both. It has to go first.
    m_host.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

ScriptHarness::Result ScriptHarness::eval(const std::string& source, std::chrono::milliseconds timeout)
{
    struct Shared {
        std::mutex mutex;
        bool done = false;
        Result result;
    };
    // Shared ownership keeps the mutex and the result alive for a callback that arrives after eval
    // has timed out and returned.
    auto shared = std::make_shared<Shared>();
    m_host->evaluate(source, "test.js", [shared](bool ok, std::string text) {
        std::lock_guard lock(shared->mutex);
        shared->result.ok = ok;
        shared->result.text = text;
        boost::json::error_code ec;
        boost::json::parse_options options;
        options.max_depth = 1000; // results may nest as deep as the bridge allows, and deeper
        shared->result.value = boost::json::parse(text, ec, {}, options);
        if (ec)
            shared->result.value = nullptr;
        shared->done = true;
    });
    bool finished = RunLoop::main().runUntilCondition(
        [&] {
            std::lock_guard lock(shared->mutex);
            return shared->done;
        },
        timeout);
    std::lock_guard lock(shared->mutex);
    if (!finished)
        return Result{false, {{"name", "Timeout"}, {"message", "the script did not finish in time"}}, ""};
    return shared->result;
}

ScriptHarness::Result ScriptHarness::evalAsync(const std::string& body, std::chrono::milliseconds timeout)
{
    // The line break after the body keeps a trailing // comment in it from swallowing the closing
    // brackets.
    return eval("(async () => {\n" + body + "\n})()", timeout);
}

std::vector<ScriptHarness::ConsoleLine> ScriptHarness::console() const
{
    std::lock_guard lock(m_mutex);
    return m_console;
}

bool ScriptHarness::waitForConsole(const std::string& text, std::chrono::milliseconds timeout)
{
    return RunLoop::main().runUntilCondition(
        [&] {
            // Searches from the first line kept, so text logged before the call counts too.
            for (auto& line : console())
                if (line.text.find(text) != std::string::npos)
                    return true;
            return false;
        },
        timeout);
}

} // namespace testsupport
