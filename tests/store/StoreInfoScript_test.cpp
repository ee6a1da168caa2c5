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
    EXPECT_EQ(r.value, host::Value::parse(R"({"resolved": true, "value": "DEU"})"));

    // Each call reads the storefront again.
    env.set({{"BRIVANA_STOREFRONT", "AUT"}, {"LANG", "de_DE.UTF-8"}});
    r = harness.evalAsync(kCall);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value["value"], "AUT");

    env.set({{"LANG", "C.UTF-8"}});
    r = harness.evalAsync(kCall);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value["resolved"], false);
    EXPECT_EQ(r.value["isError"], true);
    EXPECT_EQ(r.value["code"], "Unable to get AppStore country code");
    EXPECT_EQ(r.value["hasMessage"], true);
    EXPECT_EQ(r.value["message"], ""); // empty, not a substituted description
    EXPECT_TRUE(r.value["userInfo"].is_null()); // no error object
}

} // namespace
