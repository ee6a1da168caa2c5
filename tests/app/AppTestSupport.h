#pragma once
// A private application bundle folder for tests of the app, and a way to read
// values out of its running script.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "RunLoop.h"
#include "ScriptHost.h"
#include "Value.h"

namespace apptest {

class TempFolder {
public:
    explicit TempFolder(const char* prefix = "brivana-app-")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_path / name, std::ios::binary) << text;
    }

private:
    std::filesystem::path m_path;
};

// The settings files of a development build (placeholder keys).
inline void writeSettings(const TempFolder& folder)
{
    folder.write("Info.plist", R"({"CFBundleIdentifier": "app.brivana.test",
        "CrashReporting": {"apiKey": "0123456789abcdef0123456789abcdef"},
        "SocialAppID": "0000000000000000", "SocialClientToken": "00000000000000000000000000000000",
        "SocialDisplayName": "Briv"})");
    folder.write("Analytics-Info.plist",
                 R"({"PROJECT_ID": "brivana-test", "API_KEY": "k", "IS_ANALYTICS_ENABLED": false})");
}

// Evaluates `source` in the running script and answers its JSON value
// (a "timeout" text when it does not finish, null when it is not JSON).
inline host::Value evalJSON(scripthost::ScriptHost& host, const std::string& source)
{
    struct Shared {
        std::mutex mutex;
        bool done = false;
        std::string text;
    };
    auto shared = std::make_shared<Shared>();
    host.evaluate(source, "test.js", [shared](bool, std::string text) {
        std::lock_guard lock(shared->mutex);
        shared->text = std::move(text);
        shared->done = true;
    });
    RunLoop::main().runUntilCondition(
        [&] {
            std::lock_guard lock(shared->mutex);
            return shared->done;
        },
        std::chrono::seconds(20));
    std::lock_guard lock(shared->mutex);
    if (!shared->done)
        return "timeout";
    boost::json::error_code ec;
    host::Value value = boost::json::parse(shared->text, ec);
    return ec ? host::Value(nullptr) : value;
}

} // namespace apptest
