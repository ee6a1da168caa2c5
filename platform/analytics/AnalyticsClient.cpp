/*
 * Loads the analytics settings from the application bundle and keeps the outcome in one
 * process-wide state behind a mutex. configure does the reading and checking; the other methods
 * only look at, or clear, what it stored. Until it has succeeded, the client is unconfigured and
 * has no remote defaults.
 */
#include "AnalyticsClient.h"

#include <mutex>

#include "NSBundle.h"
#include "PropertyList.h"
#include "ServiceLog.h"

namespace {
constexpr const char* kService = "analytics";

// attempted is set by the first configure, even a failed one; configured only once the settings
// have passed their checks.
struct State {
    std::mutex mutex;
    bool attempted = false;
    bool configured = false;
    host::Object defaults;
};
State& state()
{
    // Built on first use, which the language makes safe between threads.
    static State s;
    return s;
}

// Answers the settings, or why they cannot be used.
host::Result<host::Object> readSettings()
{
    auto path = NSBundle::mainBundle().URLForResource(AnalyticsClient::kSettingsResource,
                                                      AnalyticsClient::kSettingsExtension);
    std::string name = std::string(AnalyticsClient::kSettingsResource) + "." + AnalyticsClient::kSettingsExtension;
    if (!path)
        return host::failure("no " + name + " in the application bundle");
    auto settings = PropertyList::read(*path);
    if (!settings)
        return settings;
    if (host::stringMember(*settings, "PROJECT_ID").empty() || host::stringMember(*settings, "API_KEY").empty())
        return host::failure(name + " lacks a PROJECT_ID or API_KEY text");
    // A missing flag is accepted and counts as off, but a text such as "true" is refused. The
    // get_bool in configure relies on this check.
    if (const host::Value* enabled = host::member(*settings, "IS_ANALYTICS_ENABLED"); enabled && !enabled->is_bool())
        return host::failure(name + " has an IS_ANALYTICS_ENABLED that is not true or false");
    return settings;
}
} // namespace

void AnalyticsClient::configure()
{
    auto& s = state();
    // Held while the file is read, so another thread waits for the finished outcome instead of
    // seeing half of it.
    std::lock_guard lock(s.mutex);
    if (s.attempted) {
        serviceLog(kService, "configure called again; ignored");
        return;
    }
    s.attempted = true;
    auto settings = readSettings();
    if (!settings) {
        serviceLog(kService, "not configured: " + settings.error());
        return;
    }
    s.configured = true;
    // Defaults that are missing or not an object don't fail the configuration; the log line then
    // reports 0 of them.
    if (const host::Value* defaults = host::member(*settings, "REMOTE_CONFIG_DEFAULTS"); defaults && defaults->is_object())
        s.defaults = defaults->get_object();
    const host::Value* enabledField = host::member(*settings, "IS_ANALYTICS_ENABLED");
    bool enabled = enabledField && enabledField->get_bool();
    serviceLog(kService, "configured for project " + host::stringMember(*settings, "PROJECT_ID") + "; collection " +
                             (enabled ? "on (kept local: no network client in this build)" : "off") + "; " +
                             std::to_string(s.defaults.size()) + " remote-configuration default(s)");
}

bool AnalyticsClient::isConfigured()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.configured;
}

std::optional<host::Value> AnalyticsClient::remoteConfigValue(const std::string& key)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The value is copied while the lock is held, so the caller's copy outlasts a later reset.
    if (const host::Value* value = host::member(s.defaults, key))
        return *value;
    return std::nullopt;
}

void AnalyticsClient::resetForTesting()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.attempted = s.configured = false;
    s.defaults.clear();
}
