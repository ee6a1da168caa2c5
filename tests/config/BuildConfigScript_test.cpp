// The configuration values as the script application reads them: constants
// of host.modules.BuildConfig, in a real script host.
#include <gtest/gtest.h>

#include <regex>

#include "BuildConfig.h"
#include "ScriptHarness.h"

namespace {

// A script copies each constant, with its typeof, back to the test, which holds it to an expected
// form and to what BuildConfig::value answers for the same key. The forms are matched against the
// whole text, so a key may change its value but not its shape.
TEST(BuildConfigScript, ScriptSeesNineTextConstantsOfTheRightForms)
{
    testsupport::ScriptHarness harness;
    auto r = harness.evalAsync(R"(
        const m = host.modules.BuildConfig;
        const out = {};
        for (const key of Object.keys(m)) out[key] = {type: typeof m[key], value: m[key]};
        return {constants: out, isFalseText: m.IS_TESTING_OR_DEV_VERSION === 'false',
                missing: m.NOT_A_KEY === undefined};)");
    ASSERT_TRUE(r.ok) << r.text;

    const std::map<std::string, std::string> forms = {
        {"BUGSANG_API_KEY", "[0-9a-f]{32}"},   {"FACEBOOK_APP_ID", "[0-9]{16}"},
        {"FACEBOOK_CLIENT_TOKEN", "[0-9a-f]{32}"}, {"FACEBOOK_DISPLAY_NAME", "Briv"},
        {"IS_TESTING_OR_DEV_VERSION", "false"}, {"AMPLITUDE_KEY", "[0-9a-f]{32}"},
        {"ADJUST_API_KEY_IOS", "[0-9a-z]{12}"},  {"ADJUST_API_KEY_ANDROID", "[0-9a-z]{12}"},
        {"POSTHOG_KEY", "brivana"},
    };
    const host::Object& constants = r.value.at("constants").as_object();
    // Equal sizes plus the contains check below make the two key sets identical, so an extra
    // constant fails as well as a missing one.
    ASSERT_EQ(constants.size(), forms.size()) << r.text;
    for (const auto& [key, form] : forms) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(constants.contains(key));
        EXPECT_EQ(constants.at(key).at("type"), "string");
        const std::string text = std::string(constants.at(key).at("value").as_string());
        EXPECT_TRUE(std::regex_match(text, std::regex(form)));
        EXPECT_EQ(BuildConfig::value(key), text); // the same values the build put in
    }
    // Any non-empty text is true in a script, 'false' included, so a script has to compare the
    // text as this one does.
    EXPECT_EQ(r.value.at("isFalseText"), true);
    EXPECT_EQ(r.value.at("missing"), true);
}

} // namespace
