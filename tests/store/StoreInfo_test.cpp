// StoreInfo natively: its declarations, and getCountryCode called through its
// export table as the host calls it, with the storefront set per case.
#include <gtest/gtest.h>

#include "ModuleRegistry.h"
#include "PromiseRecorder.h"
#include "ScopedLocaleEnvironment.h"
#include "StoreInfo.h"

namespace {

const host::ModuleClass& storeInfoClass()
{
    const host::ModuleClass* c = host::ModuleRegistry::find("StoreInfo");
    if (!c)
        throw std::runtime_error("StoreInfo is not registered");
    return *c;
}

// Calls getCountryCode through the export table; the answer comes before the
// call returns, so no waiting is needed.
testsupport::Settlement getCountryCode(host::NativeModule& module)
{
    const host::MethodExport& method = storeInfoClass().methods.at(0);
    testsupport::PromiseRecorder recorder;
    std::vector<host::Argument> arguments;
    std::optional<host::PromiseHandlers> promise = recorder.blocks();
    method.invoke(module, arguments, promise);
    auto result = recorder.result();
    if (!result)
        throw std::runtime_error("getCountryCode returned without settling");
    return *result;
}

struct Case {
    const char* name;
    ScopedLocaleEnvironment::Settings environment;
    std::optional<std::string> resolvesWith; // none: rejected
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GetCountryCode : public testing::TestWithParam<Case> {};

TEST_P(GetCountryCode, ResolvesWithTheStorefrontOrRejects)
{
    ScopedLocaleEnvironment env(GetParam().environment);
    auto module = storeInfoClass().make();
    auto settlement = getCountryCode(*module);
    if (GetParam().resolvesWith) {
        ASSERT_TRUE(settlement.resolved);
        EXPECT_EQ(settlement.value, host::Value(*GetParam().resolvesWith));
    } else {
        ASSERT_FALSE(settlement.resolved);
        EXPECT_EQ(settlement.rejection.code, std::optional<std::string>("Unable to get AppStore country code"));
        // Present and empty, not absent: the script must see "" rather than a
        // substituted description.
        EXPECT_EQ(settlement.rejection.message, std::optional<std::string>(""));
        EXPECT_FALSE(settlement.rejection.error.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Linux, GetCountryCode,
    testing::Values(Case{"LaunchSetting", {{"BRIVANA_STOREFRONT", "NLD"}, {"LANG", "de_DE.UTF-8"}}, "NLD"},
                    Case{"LocaleRegion", {{"LANG", "de_DE.UTF-8"}}, "DEU"},
                    Case{"LocaleWithoutRegion", {{"LANG", "de"}}, std::nullopt},
                    Case{"NoLocale", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreInfo, EachCallReadsTheStorefrontAgain)
{
    ScopedLocaleEnvironment env(ScopedLocaleEnvironment::Settings{{"LANG", "de_DE.UTF-8"}});
    auto module = storeInfoClass().make();
    EXPECT_EQ(getCountryCode(*module).value, "DEU");
    env.set({{"LANG", "sv_SE.UTF-8"}});
    EXPECT_EQ(getCountryCode(*module).value, "SWE");
    env.set({{"LANG", "C"}});
    EXPECT_FALSE(getCountryCode(*module).resolved);
    env.set({{"BRIVANA_STOREFRONT", "KOR"}});
    EXPECT_EQ(getCountryCode(*module).value, "KOR");
}

} // namespace
