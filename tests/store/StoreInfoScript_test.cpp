// getCountryCode as the script application calls it, in a real script host.
#include <gtest/gtest.h>

#include "ScopedLocaleEnvironment.h"
#include "ScriptHarness.h"

namespace {

// Settles the script's promise into {resolved, value} or the rejection's fields.
constexpr const char* kCall = R"(
    try {
        return {resolved: true, value: await host.modules.StoreInfo.getCountryCode()};
    } catch (e) {
        return {resolved: false, isError: e instanceof Error, code: e.code,
                hasMessage: 'message' in e, message: e.message, userInfo: e.userInfo};
    })";

TEST(StoreInfoScript, ResolvesAndRejectsAsTheScriptSeesIt)
{
    ScopedLocaleEnvironment env(ScopedLocaleEnvironment::Settings{{"LANG", "de_DE.UTF-8"}});
    testsupport::ScriptHarness harness;

    auto r = harness.evalAsync(kCall);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse(R"({"resolved": true, "value": "DEU"})"));

    // Each call reads the storefront again.
    env.set({{"BRIVANA_STOREFRONT", "AUT"}, {"LANG", "de_DE.UTF-8"}});
    r = harness.evalAsync(kCall);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value.at("value"), "AUT");

    env.set({{"LANG", "C.UTF-8"}});
    r = harness.evalAsync(kCall);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value.at("resolved"), false);
    EXPECT_EQ(r.value.at("isError"), true);
    EXPECT_EQ(r.value.at("code"), "Unable to get AppStore country code");
    EXPECT_EQ(r.value.at("hasMessage"), true);
    EXPECT_EQ(r.value.at("message"), ""); // empty, not a substituted description
    EXPECT_TRUE(r.value.at("userInfo").is_null()); // no error object
}

} // namespace
