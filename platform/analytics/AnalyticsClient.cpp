#include "AnalyticsClient.h"

#include <fstream>
#include <mutex>

#include "NSBundle.h"
#include "ServiceLog.h"

namespace {
constexpr const char* kService = "analytics";

struct State {
    std::mutex mutex;
    bool attempted = false;
    bool configured = false;
    nlohmann::json defaults = nlohmann::json::object();
};
State& state()
{
    static State s;
    return s;
}

// Answers the settings, or nothing with `why` set.
std::optional<nlohmann::json> readSettings(std::string& why)
{
    auto path = NSBundle::mainBundle().URLForResource(AnalyticsClient::kSettingsResource,
                                                      AnalyticsClient::kSettingsExtension);
    std::string name = std::string(AnalyticsClient::kSettingsResource) + "." + AnalyticsClient::kSettingsExtension;
    if (!path) {
        why = "no " + name + " in the application bundle";
        return std::nullopt;
    }
    std::ifstream in(*path);
    auto settings = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!settings.is_object()) {
        why = name + " is not a JSON object";
        return std::nullopt;
    }
    auto text = [&](const char* key) { return settings.contains(key) && settings[key].is_string() && !settings[key].get<std::string>().empty(); };
    if (!text("PROJECT_ID") || !text("API_KEY")) {
        why = name + " lacks a PROJECT_ID or API_KEY text";
        return std::nullopt;
    }
    return settings;
}
} // namespace

void AnalyticsClient::configure()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.attempted) {
        serviceLog(kService, "configure called again; ignored");
        return;
    }
    s.attempted = true;
    std::string why;
    auto settings = readSettings(why);
    if (!settings) {
        serviceLog(kService, "not configured: " + why);
        return;
    }
    s.configured = true;
    if (auto it = settings->find("REMOTE_CONFIG_DEFAULTS"); it != settings->end() && it->is_object())
        s.defaults = *it;
    bool enabled = settings->value("IS_ANALYTICS_ENABLED", false);
    serviceLog(kService, "configured for project " + (*settings)["PROJECT_ID"].get<std::string>() + "; collection " +
                             (enabled ? "on (kept local: no network client in this build)" : "off") + "; " +
                             std::to_string(s.defaults.size()) + " remote-configuration default(s)");
}

bool AnalyticsClient::isConfigured()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.configured;
}

std::optional<nlohmann::json> AnalyticsClient::remoteConfigValue(const std::string& key)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (auto it = s.defaults.find(key); it != s.defaults.end())
        return *it;
    return std::nullopt;
}

void AnalyticsClient::resetForTesting()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.attempted = s.configured = false;
    s.defaults = nlohmann::json::object();
}
