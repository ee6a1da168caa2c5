// The build configuration table, its lookups and the module that exports it.
#include <gtest/gtest.h>

#include <regex>

#include "BuildConfig.h"
#include "ModuleRegistry.h"
#include "ProductName.h"

namespace {

// The nine keys and the form each value must have.
const std::map<std::string, std::string> kForms = {
    {"BUGSANG_API_KEY", "[0-9a-f]{32}"},
    {"FACEBOOK_APP_ID", "[0-9]{16}"},
    {"FACEBOOK_CLIENT_TOKEN", "[0-9a-f]{32}"},
    {"FACEBOOK_DISPLAY_NAME", "Briv"},
    {"IS_TESTING_OR_DEV_VERSION", "false"},
    {"AMPLITUDE_KEY", "[0-9a-f]{32}"},
    {"ADJUST_API_KEY_IOS", "[0-9a-z]{12}"},
    {"ADJUST_API_KEY_ANDROID", "[0-9a-z]{12}"},
    {"POSTHOG_KEY", "brivana"},
};

TEST(BuildConfig, TableHasTheNineKeysWithTheirForms)
{
    const auto table = BuildConfig::table();
    ASSERT_EQ(table.size(), kForms.size());
    for (const auto& [key, form] : kForms) {
        SCOPED_TRACE(key);
        auto it = table.find(key);
        ASSERT_NE(it, table.end());
        EXPECT_TRUE(std::regex_match(it->second, std::regex(form)));
        EXPECT_EQ(BuildConfig::value(key), it->second);
    }
    EXPECT_EQ(table.at("POSTHOG_KEY"), std::string(kProductName));
    // A new table on each call, equal to the last.
    EXPECT_EQ(BuildConfig::table(), table);
}

TEST(BuildConfig, UnknownKeysAnswerNothing)
{
    for (const char* key : {"", "BUGSNAG_API_KEY", "posthog_key", "POSTHOG_KEY ", "FACEBOOK", "IS_TESTING_OR_DEV_VERSION2"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(BuildConfig::value(key), std::nullopt);
    }
}

TEST(BuildConfig, ModuleConstantsAreTheTableAsTexts)
{
    const host::ModuleClass* c = host::ModuleRegistry::find("BuildConfig");
    ASSERT_NE(c, nullptr);
    auto module = c->make();
    const host::Value exported = module->constants();
    ASSERT_TRUE(exported.is_object());
    const host::Object& constants = exported.as_object();
    ASSERT_EQ(constants.size(), kForms.size());
    for (const auto& [key, text] : BuildConfig::table()) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(constants.contains(key));
        ASSERT_TRUE(constants.at(key).is_string()); // "false" too: a text, not a boolean
        EXPECT_EQ(std::string(constants.at(key).as_string()), text);
    }
}

} // namespace
