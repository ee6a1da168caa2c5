// The platform services read their own settings files and never let a bad
// one stop the launch or reveal a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnalyticsClient.h"
#include "AppTestSupport.h"
#include "CrashReporter.h"
#include "NSBundle.h"
#include "ServiceLog.h"
#include "SocialApplicationDelegate.h"
#include "UIApplication.h"

namespace {

// Points the main bundle at an empty temporary folder, so each test decides which settings files
// exist. All service log text is gathered in one string, without service names, which lets a test
// search it both for a report and for a key that must not appear.
class PlatformServicesTest : public testing::Test {
protected:
    void SetUp() override
    {
        NSBundle::setMainBundlePath(m_folder.path());
        AnalyticsClient::resetForTesting();
        CrashReporter::resetForTesting();
        SocialApplicationDelegate::sharedInstance().resetForTesting();
        m_previous = setServiceLogSink([this](const std::string&, const std::string& text) { m_log += text + "\n"; });
    }
    void TearDown() override
    {
        // The sink writes to this fixture's m_log, so it is removed before the fixture goes. The
        // resets keep a started service from carrying over into the next test in the same process.
        setServiceLogSink(m_previous);
        CrashReporter::resetForTesting();
        AnalyticsClient::resetForTesting();
        SocialApplicationDelegate::sharedInstance().resetForTesting();
    }
    apptest::TempFolder m_folder;
    ServiceLogSink m_previous;
    std::string m_log;
};

} // namespace

TEST_F(PlatformServicesTest, CrashReporterStartsOnlyWithAWellFormedKeyAndNeverPrintsIt)
{
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string noKey = "Info.plist has no CrashReporting.apiKey of 32 lowercase hexadecimal characters";
    struct Case {
        const char* name;
        std::string info;
        bool active;
        std::string report; // what the log says
    };
    const Case cases[] = {
        {"well formed", R"({"CrashReporting": {"apiKey": ")" + key + R"("}})", true, "started with the project key"},
        {"after a byte-order mark", "\xEF\xBB\xBF" R"({"CrashReporting": {"apiKey": ")" + key + R"("}})", true,
         "started with the project key"},
        {"no Info.plist", "", false, noKey},
        {"not JSON after a byte-order mark", "\xEF\xBB\xBF{oops", false, "Info.plist: line 1, column 2: syntax error"},
        {"not JSON", "{oops", false, "not started: Info.plist: line 1, column 2: syntax error"},
        {"a comma too many", "{\n  \"CrashReporting\": {\"apiKey\": \"" + key + "\",}\n}", false,
         "Info.plist: line 2, column 67: syntax error"},
        {"text after the object", R"({"CrashReporting": {"apiKey": ")" + key + R"("}} x)", false,
         "Info.plist: line 1, column 68: syntax error: text after the JSON value"},
        {"not an object", R"(["CrashReporting"])", false, "Info.plist is not a JSON object"},
        {"upper case", R"({"CrashReporting": {"apiKey": "0123456789ABCDEF0123456789ABCDEF"}})", false, noKey},
        {"too short", R"({"CrashReporting": {"apiKey": "0123456789abcdef"}})", false, noKey},
        {"not a text", R"({"CrashReporting": {"apiKey": 12}})", false, noKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // start() hands back the same client until it is reset, so without this each case would
        // see the first case's result. Clearing the log likewise keeps an earlier report from
        // satisfying a later case.
        CrashReporter::resetForTesting();
        m_log.clear();
        std::filesystem::remove(m_folder.path() / "Info.plist");
        // An empty text stands for no file at all, not for an empty file.
        if (!c.info.empty())
            m_folder.write("Info.plist", c.info);
        auto client = CrashReporter::start();
        // A client comes back even when the key is refused; isActive() is what tells the two
        // outcomes apart.
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->isActive(), c.active) << m_log;
        EXPECT_NE(m_log.find(c.report), std::string::npos) << m_log;
        EXPECT_EQ(CrashReporter::start(), client) << "started once per process";
        // The refused upper-case and short keys begin with these digits as well, so this also
        // catches a report that quotes the value it turned down.
        EXPECT_EQ(m_log.find("0123456789"), std::string::npos) << m_log;
    }
}

TEST_F(PlatformServicesTest, AnalyticsRefusesABadFileSayingWhereAndWhy)
{
    struct Case {
        const char* name;
        const char* settings;
        const char* report;
    };
    const Case cases[] = {
        {"a comma missing", "{\"PROJECT_ID\": \"p\",\n \"API_KEY\": \"k\"\n \"IS_ANALYTICS_ENABLED\": true}",
         "not configured: Analytics-Info.plist: line 3, column 2: syntax error"},
        {"empty", "", "Analytics-Info.plist: line 1, column 1: syntax error"},
        {"not an object", "[1]", "Analytics-Info.plist is not a JSON object"},
        {"no key", R"({"PROJECT_ID": "p"})", "Analytics-Info.plist lacks a PROJECT_ID or API_KEY text"},
        {"switch not a boolean", R"({"PROJECT_ID": "p", "API_KEY": "k", "IS_ANALYTICS_ENABLED": "yes"})",
         "Analytics-Info.plist has an IS_ANALYTICS_ENABLED that is not true or false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyticsClient::resetForTesting();
        m_log.clear();
        // Overwrites the previous case's file, so nothing has to be removed between cases.
        m_folder.write("Analytics-Info.plist", c.settings);
        AnalyticsClient::configure();
        EXPECT_FALSE(AnalyticsClient::isConfigured());
        EXPECT_NE(m_log.find(c.report), std::string::npos) << m_log;
    }
}

TEST_F(PlatformServicesTest, AnalyticsReadsItsOwnFileOnce)
{
    // The comma operator runs configure() first and tests the state after it. The inner
    // parentheses keep the macro from taking the two expressions as two arguments. The folder is
    // still empty at this point.
    EXPECT_FALSE((AnalyticsClient::configure(), AnalyticsClient::isConfigured()));
    EXPECT_NE(m_log.find("no Analytics-Info.plist"), std::string::npos) << m_log;

    AnalyticsClient::resetForTesting();
    m_folder.write("Analytics-Info.plist", R"({"PROJECT_ID": "p", "API_KEY": "secret-analytics-key",
        "IS_ANALYTICS_ENABLED": true, "REMOTE_CONFIG_DEFAULTS": {"welcome": "hi"}})");
    AnalyticsClient::configure();
    EXPECT_TRUE(AnalyticsClient::isConfigured());
    EXPECT_EQ(AnalyticsClient::remoteConfigValue("welcome"), host::Value("hi"));
    // An unknown name gives no value at all, which differs from a JSON null.
    EXPECT_EQ(AnalyticsClient::remoteConfigValue("absent"), std::nullopt);
    EXPECT_EQ(m_log.find("secret-analytics-key"), std::string::npos) << m_log;

    // A second configure changes nothing, even with a new file.
    m_folder.write("Analytics-Info.plist", "{}");
    // The new file has neither PROJECT_ID nor API_KEY, so reading it again could not give the
    // values still expected below.
    AnalyticsClient::configure();
    EXPECT_TRUE(AnalyticsClient::isConfigured());
    EXPECT_EQ(AnalyticsClient::remoteConfigValue("welcome"), host::Value("hi"));
}

TEST_F(PlatformServicesTest, SocialLibraryAnswersYesWhateverItsSettings)
{
    auto& social = SocialApplicationDelegate::sharedInstance();
    UIApplication app;
    // With no Info.plist the library stays uninitialized but still answers yes, so isInitialized()
    // is the only one of these two checks that shows the difference.
    EXPECT_TRUE(social.applicationDidFinishLaunchingWithOptions(app, nullptr));
    EXPECT_FALSE(social.isInitialized());

    social.resetForTesting();
    m_folder.write("Info.plist", R"({"SocialAppID": "1234567890123456",
        "SocialClientToken": "abcdefabcdefabcdefabcdefabcdefab", "SocialDisplayName": "Briv"})");
    EXPECT_TRUE(social.applicationDidFinishLaunchingWithOptions(app, nullptr));
    EXPECT_TRUE(social.isInitialized());
    // The log has not been cleared since the test began, so this covers both launches so far.
    // Neither the app ID nor the client token may appear in it.
    EXPECT_EQ(m_log.find("1234567890123456"), std::string::npos) << m_log;
    EXPECT_EQ(m_log.find("abcdefabcdef"), std::string::npos) << m_log;

    // A malformed Info.plist: the library says where.
    social.resetForTesting();
    m_log.clear();
    m_folder.write("Info.plist", "{\"SocialAppID\": \"1234567890123456\"\n \"SocialClientToken\": \"\"}");
    EXPECT_TRUE(social.applicationDidFinishLaunchingWithOptions(app, nullptr));
    EXPECT_FALSE(social.isInitialized());
    EXPECT_NE(m_log.find("not initialized: Info.plist: line 2, column 2: syntax error"), std::string::npos) << m_log;
    // The error report may give the position but must not quote the file's text, which holds the
    // app ID just before the error.
    EXPECT_EQ(m_log.find("1234567890123456"), std::string::npos) << m_log;
}
