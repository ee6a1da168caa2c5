#pragma once
// The analytics and remote-configuration client.
//
// `configure()` reads the client's own settings file, "Analytics-Info.plist"
// (JSON) in the application bundle, once per process; later calls are
// ignored. The file holds "PROJECT_ID" (text), "API_KEY" (text, a secret:
// never printed), "IS_ANALYTICS_ENABLED" (boolean) and
// "REMOTE_CONFIG_DEFAULTS" (an object of defaults). A missing or malformed
// file leaves the client off and says why on stderr (with the line and
// column where its text is not JSON); it never stops the launch. Nothing is sent anywhere: this build has no network client, so
// events are counted and remote values are the defaults.
//
// Thread-safe.
#include <optional>
#include <string>

#include "Value.h"

class AnalyticsClient {
public:
    static constexpr const char* kSettingsResource = "Analytics-Info";
    static constexpr const char* kSettingsExtension = "plist";

    static void configure();
    static bool isConfigured();

    // A remote-configuration value: the file's default for `key`, or nothing.
    static std::optional<host::Value> remoteConfigValue(const std::string& key);

    // Tests only: forget the configuration.
    static void resetForTesting();
};
