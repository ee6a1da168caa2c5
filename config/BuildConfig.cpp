/*
 * Keeps the build's settings in one table literal that serves two readers: native code looks up a
 * single key, and the script gets the entire table as the module's constants.
 */
#include "BuildConfig.h"

#include "BuildSecrets.h" // generated into the build tree by CMake
#include "ModuleRegistry.h"
#include "ProductName.h"

BuildConfig::Table BuildConfig::table()
{
    return {
        {"BUGSANG_API_KEY", buildsecrets::kBugsnagApiKey},
        {"FACEBOOK_APP_ID", buildsecrets::kFacebookAppId},
        {"FACEBOOK_CLIENT_TOKEN", buildsecrets::kFacebookClientToken},
        {"FACEBOOK_DISPLAY_NAME", "Briv"},
        {"IS_TESTING_OR_DEV_VERSION", "false"},
        {"AMPLITUDE_KEY", buildsecrets::kAmplitudeKey},
        {"ADJUST_API_KEY_IOS", buildsecrets::kAdjustApiKeyIos},
        {"ADJUST_API_KEY_ANDROID", buildsecrets::kAdjustApiKeyAndroid},
        {"POSTHOG_KEY", kProductName},
    };
}

std::optional<std::string> BuildConfig::value(std::string_view key)
{
    const Table all = table();
    // The table's transparent comparator lets find take the string_view without building a string;
    // the result is a copy, since the table dies on return.
    if (auto it = all.find(key); it != all.end())
        return it->second;
    return std::nullopt;
}

host::Value BuildConfig::constants()
{
    host::Object constants;
    for (const auto& [key, text] : table())
        constants[key] = text;
    return constants;
}

HOST_REGISTER_MODULE_WITHOUT_METHODS(BuildConfig);
