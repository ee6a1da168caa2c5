#pragma once
// Runs scripts in a real script host for end-to-end tests. Every module linked
// into the test binary is registered and created as in the app. Waiting
// methods pump the main run loop, so main-thread work (module creation,
// timers, the main queue) goes on meanwhile.
//
//   testsupport::ScriptHarness harness;
//   auto r = harness.evalAsync("return await host.modules.Echo.echo(1)");
//   EXPECT_TRUE(r.ok); EXPECT_EQ(r.value, 1);
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ScriptHost.h"
#include "Value.h"

namespace testsupport {

// The JSON text's value, or null when it is no JSON.
inline host::Value parseOrNull(std::string_view text)
{
    boost::json::error_code ec;
    host::Value value = boost::json::parse(text, ec);
    return ec ? host::Value(nullptr) : value;
}

class ScriptHarness {
public:
    struct Result {
        bool ok = false;
        host::Value value;  // the settled value (JSON form) when ok; else {name, message, code, ...}
        std::string text;   // the raw JSON text
    };
    struct ConsoleLine {
        std::string level;
        std::string text;
    };

    // `bundle` is the script of main.jsbundle; the host has loaded it when the
    // constructor returns. `clock`: what the script's timers and
    // performance.now() run on (null: the monotonic clock).
    explicit ScriptHarness(std::string bundle = "/* test bundle */\n", std::shared_ptr<HostClock> clock = nullptr);
    ~ScriptHarness();

    // Evaluates `source`; a promise result is awaited.
    Result eval(const std::string& source, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Evaluates `body` as the body of an async function.
    Result evalAsync(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    std::vector<ConsoleLine> console() const;
    // Waits until a console line contains `text`.
    bool waitForConsole(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    scripthost::ScriptHost& host() { return *m_host; }
    std::shared_ptr<host::NativeModule> module(const std::string& scriptName) { return m_host->moduleNamed(scriptName); }
    const std::filesystem::path& bundleFolder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    std::unique_ptr<scripthost::ScriptHost> m_host;
    mutable std::mutex m_mutex;
    std::vector<ConsoleLine> m_console;
};

} // namespace testsupport
