// The storefront of the default payment queue on Linux: the launch setting,
// else the locale's region as an alpha-3 code, else none.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SKPaymentQueue.h"
#include "ScopedLocaleEnvironment.h"

namespace {

// Runs the default queue's storefront lookup under controlled environment variables and checks
// both the code it returns and what it writes to stderr. One parameterised test walks a table of
// environments; the other tests change the environment between reads within a test.
// ScopedLocaleEnvironment has to be in place before a read, and stderr capture has to start before
// the read whose output is wanted. Reporting keeps state for the life of the process, so the tests
// of it depend on which values were read earlier.
struct Case {
    const char* name;
    ScopedLocaleEnvironment::Settings environment;
    std::optional<std::string> countryCode; // none: no storefront
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Storefront : public testing::TestWithParam<Case> {};

std::optional<std::string> currentCode()
{
    // No storefront becomes nullopt, so callers can compare the result directly with a code or
    // with nullopt.
    auto storefront = SKPaymentQueue::defaultQueue().storefront();
    return storefront ? std::optional(storefront->countryCode()) : std::nullopt;
}

TEST_P(Storefront, ComesFromTheSettingOrTheLocale)
{
    ScopedLocaleEnvironment env(GetParam().environment);
    // Capture must begin before the read and end before the next capture, since GoogleTest allows
    // only one stderr capture at a time.
    testing::internal::CaptureStderr(); // bad settings are reported; checked elsewhere
    auto code = currentCode();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, GetParam().countryCode);
}

// The lambda turns each case's name into the test's suffix, so names must be unique and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Linux, Storefront,
    testing::Values(
        // The launch setting wins over the locale.
        Case{"Setting", {{"BRIVANA_STOREFRONT", "FRA"}, {"LANG", "de_DE.UTF-8"}}, "FRA"},
        Case{"SettingInLowerCase", {{"BRIVANA_STOREFRONT", "jpn"}}, "JPN"},
        Case{"SettingWithoutLocale", {{"BRIVANA_STOREFRONT", "USA"}}, "USA"},
        // Not an assigned alpha-3 code: ignored, the locale decides.
        Case{"SettingUnknownCode", {{"BRIVANA_STOREFRONT", "ZZZ"}, {"LANG", "de_DE.UTF-8"}}, "DEU"},
        Case{"SettingAlpha2", {{"BRIVANA_STOREFRONT", "FR"}, {"LANG", "de_DE.UTF-8"}}, "DEU"},
        Case{"SettingTooLong", {{"BRIVANA_STOREFRONT", "FRAN"}, {"LANG", "de_DE.UTF-8"}}, "DEU"},
        Case{"SettingNotLetters", {{"BRIVANA_STOREFRONT", "F1A"}, {"LANG", "de_DE.UTF-8"}}, "DEU"},
        Case{"SettingGarbageNoLocale", {{"BRIVANA_STOREFRONT", "\x1b[31m"}}, std::nullopt},
        Case{"SettingEmpty", {{"BRIVANA_STOREFRONT", ""}, {"LANG", "de_DE.UTF-8"}}, "DEU"},
        // The locale's region, in POSIX order LC_ALL, LC_MESSAGES, LANG.
        Case{"Lang", {{"LANG", "de_DE.UTF-8"}}, "DEU"},
        Case{"LangWithoutCodeset", {{"LANG", "pt_BR"}}, "BRA"},
        Case{"LangWithModifier", {{"LANG", "sr_RS.UTF-8@latin"}}, "SRB"},
        Case{"LangWithScript", {{"LANG", "zh_Hans_CN"}}, "CHN"},
        Case{"LangWithHyphen", {{"LANG", "en-GB"}}, "GBR"},
        Case{"LcAllFirst", {{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "fr_CA.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "USA"},
        Case{"LcMessagesBeforeLang", {{"LC_MESSAGES", "fr_CA.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "CAN"},
        Case{"EmptyLcAllSkipped", {{"LC_ALL", ""}, {"LANG", "it_IT.UTF-8"}}, "ITA"},
        // No region: no storefront.
        Case{"NoLocale", {}, std::nullopt},
        Case{"C", {{"LANG", "C.UTF-8"}}, std::nullopt},
        Case{"Posix", {{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, std::nullopt},
        Case{"LanguageOnly", {{"LANG", "de"}}, std::nullopt},
        Case{"NumericRegion", {{"LANG", "es_419.UTF-8"}}, std::nullopt},
        Case{"UnknownRegion", {{"LANG", "xx_QQ.UTF-8"}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StorefrontRead, IsReadAfreshOnEveryCall)
{
    ScopedLocaleEnvironment env(ScopedLocaleEnvironment::Settings{{"LANG", "de_DE.UTF-8"}});
    EXPECT_EQ(currentCode(), "DEU");
    env.set({{"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(currentCode(), "FRA");
    // LANG still names France, so getting ESP shows that the setting is read again too and wins
    // over the locale.
    env.set({{"LANG", "fr_FR.UTF-8"}, {"BRIVANA_STOREFRONT", "ESP"}});
    EXPECT_EQ(currentCode(), "ESP");
    // set() unsets whatever it is not given, so ESP is gone here and only LANG=C counts, which
    // names no region.
    env.set({{"LANG", "C"}});
    EXPECT_EQ(currentCode(), std::nullopt);
    // A read that found nothing must not stick: the next valid locale gives a code again.
    env.set({{"LANG", "de_DE.UTF-8"}});
    EXPECT_EQ(currentCode(), "DEU");
}

TEST(StorefrontRead, ReportsABadSettingOncePerValueWithoutEchoingIt)
{
    // The valid LANG matters: each read still finds DEU, so the line explaining a missing
    // storefront, which also names BRIVANA_STOREFRONT, cannot appear and upset the count below.
    ScopedLocaleEnvironment env(ScopedLocaleEnvironment::Settings{{"BRIVANA_STOREFRONT", "NOPE"}, {"LANG", "de_DE.UTF-8"}});
    testing::internal::CaptureStderr();
    currentCode();
    currentCode();
    // Writing the same value into the environment again must not count as a new value to report.
    env.set({{"BRIVANA_STOREFRONT", "NOPE"}, {"LANG", "de_DE.UTF-8"}});
    currentCode();
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_NE(first.find("BRIVANA_STOREFRONT"), std::string::npos) << first;
    // The second search starts one character past the first match, so any further mention of the
    // variable, as a second report would make, fails the test.
    EXPECT_EQ(first.find("BRIVANA_STOREFRONT", first.find("BRIVANA_STOREFRONT") + 1), std::string::npos)
        << "reported more than once: " << first;
    EXPECT_EQ(first.find("NOPE"), std::string::npos) << first;

    // A different bad value is due a report of its own. The earlier capture has ended, so the text
    // checked here comes from this read alone.
    env.set({{"BRIVANA_STOREFRONT", "NOPE2"}, {"LANG", "de_DE.UTF-8"}});
    testing::internal::CaptureStderr();
    currentCode();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("BRIVANA_STOREFRONT"), std::string::npos);
}

// The first time there is no storefront, one line says why; later refusals,
// whatever their reason, say nothing more. Each case runs in a fresh process
// (the line is once per process), reading the storefront twice.
TEST(StorefrontRead, SaysOnceOnStderrWhyThereIsNone)
{
    // In this style the child process starts the test binary anew instead of continuing a fork of
    // this one, so a line already printed by earlier tests does not count as spent in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Hides the outer Case within this test. `first` is in force for the first read and `second`
    // replaces it entirely for the second.
    struct Case {
        const char* name;
        ScopedLocaleEnvironment::Settings first, second;
        std::vector<std::string> says; // empty: no line at all
    };
    // FirstRefusalAfterAStorefront reads DEU silently and then must print its line, so a success
    // does not use the line up. BadSetting expects the bad setting and the locale to be explained
    // in one line, not two.
    const Case cases[] = {
        {"CLocale", {{"LANG", "C.UTF-8"}}, {{"LANG", "POSIX"}}, {"BRIVANA_STOREFRONT is not set", "\"C.UTF-8\" (LANG)"}},
        {"NoLocale", {}, {{"LANG", "C"}}, {"BRIVANA_STOREFRONT is not set", "no locale is set (LC_ALL, LC_MESSAGES, LANG)"}},
        {"RegionWithoutCountry",
         {{"LC_ALL", "es_419.UTF-8"}, {"LANG", "de_DE.UTF-8"}},
         {{"LANG", "C"}},
         {"\"es_419.UTF-8\" (LC_ALL)"}},
        {"BadSetting", {{"BRIVANA_STOREFRONT", "NOPE"}, {"LANG", "C.UTF-8"}}, {}, {"BRIVANA_STOREFRONT is no country code", "\"C.UTF-8\""}},
        {"ControlCharactersShownEscaped", {{"LANG", "\x1b[31mC"}}, {}, {"\"\\x1b[31mC\" (LANG)"}},
        {"FirstRefusalAfterAStorefront", {{"LANG", "de_DE.UTF-8"}}, {{"LANG", "C.UTF-8"}}, {"\"C.UTF-8\" (LANG)"}},
        {"StorefrontEachTime", {{"LANG", "de_DE.UTF-8"}}, {{"BRIVANA_STOREFRONT", "FRA"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child judges its own output and answers through its exit code, 0 for right. The line
        // count is checked before lines[0] is touched, and && keeps a wrong count from reaching
        // it. A raw escape byte anywhere also fails. The text is printed again after the capture
        // so that the parent can show it on failure; the empty pattern accepts any output.
        EXPECT_EXIT(
            {
                ScopedLocaleEnvironment env(c.first);
                testing::internal::CaptureStderr();
                currentCode();
                env.set(c.second);
                currentCode();
                const std::string text = testing::internal::GetCapturedStderr();
                std::vector<std::string> lines;
                for (std::size_t at = text.find("[storekit] "); at != std::string::npos; at = text.find("[storekit] ", at + 1))
                    lines.push_back(text.substr(at, text.find('\n', at) - at));
                bool right = lines.size() == (c.says.empty() ? 0u : 1u) && text.find('\x1b') == std::string::npos;
                for (const auto& part : c.says)
                    right = right && lines[0].find(part) != std::string::npos;
                std::fprintf(stderr, "%s", text.c_str());
                std::_Exit(right ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(StorefrontRead, DefaultQueueIsOneQueue)
{
    // Comparing addresses shows that both calls return the same object, not merely equal ones.
    EXPECT_EQ(&SKPaymentQueue::defaultQueue(), &SKPaymentQueue::defaultQueue());
}

} // namespace
