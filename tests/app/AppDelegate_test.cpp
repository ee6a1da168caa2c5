/*
 * Launches the whole application in-process against a temporary bundle folder and checks what the
 * services log, what the script receives and how the delegate answers. The fixture installs a log
 * sink, builds an application with its delegate, and tears both down again; start() and finish()
 * are separate steps, so a test can go through several launches in one body. Script state is read
 * back with evalJSON, and results that arrive later are polled by turning the main run loop. Tests
 * that open URLs follow them from the delegate to the script's 'url' listener, including URLs that
 * arrive before anything listens. The last two tests do without the fixture, as they need no
 * running script.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "AnalyticsClient.h"
#include "AppDelegate.h"
#include "AppTestSupport.h"
#include "CrashReporter.h"
#include "HostLog.h"
#include "LaunchScreenHolder.h"
#include "Links.h"
#include "NSClassRegistry.h"
#include "NSBundle.h"
#include "RootView.h"
#include "ServiceLog.h"
#include "SocialApplicationDelegate.h"

using namespace std::chrono_literals;
using apptest::evalJSON;

namespace {

// Records what the root component received and every "url" event.
constexpr const char* kRecordingBundle = R"(
globalThis.seen = { props: null, calls: 0, urls: [] };
host.registerComponent('brivana', function (props) {
  seen.props = props;
  seen.calls += 1;
  host.events.addListener('Links', 'url', function (event) { seen.urls.push(event); });
  host.modules.LaunchScreen.hide();
});
)";

class AppDelegateTest : public testing::Test {
protected:
    // The sink goes in before start(), whose m_log.clear() then leaves an empty log for the launch
    // under test.
    void SetUp() override
    {
        m_previousSink = setServiceLogSink([this](const std::string& service, const std::string& text) {
            m_log.emplace_back(service, text);
            std::fprintf(stderr, "[%s] %s\n", service.c_str(), text.c_str());
        });
        start();
    }
    void TearDown() override
    {
        // The delegate goes while the sink is still installed, so lines logged during teardown
        // still land in m_log. The sink captures this fixture, so the previous one must be back
        // before the fixture is destroyed.
        finish();
        setServiceLogSink(m_previousSink);
    }

    // A fresh process's state: services not started, holder shown.
    void start()
    {
        // The settings must be on disk and the bundle path set before a launch, because the
        // services read their files from the main bundle folder. The services and the holder keep
        // process-wide state, hence the resets: without them a second start() would inherit the
        // services already started by the first.
        apptest::writeSettings(m_folder);
        NSBundle::setMainBundlePath(m_folder.path());
        RunLoop::main().resetStop();
        LaunchScreenHolder::resetForTesting();
        AnalyticsClient::resetForTesting();
        CrashReporter::resetForTesting();
        SocialApplicationDelegate::sharedInstance().resetForTesting();
        m_log.clear();
        m_app = std::make_shared<UIApplication>();
        UIApplication::setSharedApplication(m_app);
        m_delegate = std::make_shared<AppDelegate>();
        m_app->setDelegate(m_delegate);
    }
    void finish()
    {
        // Detached first, so the application no longer refers to the delegate when the next line
        // drops the fixture's reference to it.
        m_app->setDelegate(nullptr);
        m_delegate.reset(); // stops its script host
        UIApplication::setSharedApplication(nullptr);
        CrashReporter::resetForTesting();
        LaunchScreenHolder::resetForTesting();
    }

    // Writes the bundle, then runs the launch and passes on its answer. The launch waits for the
    // launch screen to be hidden, so a bundle given here has to call LaunchScreen.hide() or fail
    // to load.
    bool launch(const std::string& bundle)
    {
        m_folder.write("main.jsbundle", bundle);
        return m_app->finishLaunchingWithOptions(nullptr);
    }
    // The services in the order they logged, each named once.
    std::vector<std::string> serviceOrder() const
    {
        // Only neighbouring repeats are merged: analytics, analytics, uikit gives two entries, but
        // analytics, uikit, analytics stays at three. An exact comparison therefore also fails
        // when a service logs again after another has had its turn.
        std::vector<std::string> order;
        for (auto& [service, text] : m_log)
            if (order.empty() || order.back() != service)
                order.push_back(service);
        return order;
    }
    // The service name must match exactly, while the text need only contain the part.
    bool logged(const std::string& service, const std::string& part) const
    {
        for (auto& [s, text] : m_log)
            if (s == service && text.find(part) != std::string::npos)
                return true;
        return false;
    }

    apptest::TempFolder m_folder;
    ServiceLogSink m_previousSink;
    std::vector<std::pair<std::string, std::string>> m_log;
    std::shared_ptr<UIApplication> m_app;
    std::shared_ptr<AppDelegate> m_delegate;
};

} // namespace

TEST_F(AppDelegateTest, LaunchCallsTheServicesInOrderAndAnswersYes)
{
    EXPECT_TRUE(launch(kRecordingBundle));
    // Compared as a whole list, so a missing, additional or reordered service fails, not just a
    // wrong first one.
    EXPECT_EQ(serviceOrder(), (std::vector<std::string>{"analytics", "crash-reporting", "social-sdk", "scripthost",
                                                        "uikit", "launch-screen"}));
    EXPECT_TRUE(logged("analytics", "configured"));
    EXPECT_TRUE(logged("crash-reporting", "started"));
    EXPECT_TRUE(logged("social-sdk", "initialized"));
    EXPECT_TRUE(logged("scripthost", "starting in classic mode with " + (m_folder.path() / "main.jsbundle").string()));
    EXPECT_TRUE(logged("uikit", "key and visible"));
    // The launch returned only once the script had hidden the launch screen.
    EXPECT_TRUE(logged("launch-screen", "hidden"));
    EXPECT_TRUE(LaunchScreenHolder::isHidden());
    // Nothing may be logged after the hide, and the text must be exactly "hidden"; a hide for
    // another reason, such as a failed load, logs different words.
    EXPECT_EQ(m_log.back(), std::make_pair(std::string("launch-screen"), std::string("hidden")));
}

TEST_F(AppDelegateTest, RootComponentReceivesExactlyConcurrentRootFalse)
{
    ASSERT_TRUE(launch(kRecordingBundle));
    EXPECT_EQ(m_delegate->moduleName(), "brivana");
    // The delegate itself contributes no props, so the concurrentRoot seen by the component below
    // is added by the host.
    EXPECT_EQ(m_delegate->initialProps(), host::Value(host::Object()));
    ASSERT_NE(m_delegate->scriptHost(), nullptr);
    // The script turns its record into text and evalJSON undoes one layer of JSON, which leaves a
    // string to be parsed a second time. A null here means that the evaluation gave no JSON.
    auto seen = evalJSON(*m_delegate->scriptHost(), "JSON.stringify({props: seen.props, calls: seen.calls})");
    ASSERT_TRUE(seen.is_string()) << host::toJSONText(seen);
    auto parsed = boost::json::parse(seen.get_string());
    // Equality covers the whole object, so any additional prop fails the test too.
    EXPECT_EQ(host::memberOrNull(parsed, "props"), host::Value(host::Object{{"concurrentRoot", false}}));
    EXPECT_TRUE(host::memberOrNull(host::memberOrNull(parsed, "props"), "concurrentRoot").is_bool());
    EXPECT_EQ(host::memberOrNull(parsed, "calls"), host::Value(1));

    // The window shows the root view, and the delegate leads its scene.
    auto window = m_delegate->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->rootViewController()->view(), m_delegate->rootView());
    EXPECT_EQ(window->windowScene().delegate(), m_delegate.get());
    EXPECT_EQ(window->frame(), UIScreen::mainScreen().bounds());
}

TEST_F(AppDelegateTest, EveryOpenedURLIsAnsweredYesAndReachesTheScript)
{
    ASSERT_TRUE(launch(kRecordingBundle));
    // The texts vary in form: a query with a fragment, a percent escape, a URL without slashes,
    // and schemes the app has no special handling for here. Each must come back character for
    // character, so %20 must not turn into a space.
    const std::vector<std::string> urls = {
        "brivana://item/42?from=test#top",
        "https://example.test/a%20b",
        "mailto:someone@example.test",
        "fb1234567890123456://authorize",
        "x-unknown-scheme:anything",
    };
    host::Array expected;
    for (auto& text : urls) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(m_delegate->applicationOpenURL(*m_app, *NSURL::URLWithString(text), host::Object()));
        expected.push_back(host::Object{{"url", text}});
    }
    // Declared outside the condition so that the last value read is still there for the checks
    // after a timeout.
    host::Value received;
    RunLoop::main().runUntilCondition(
        [&] {
            received = evalJSON(*m_delegate->scriptHost(), "JSON.stringify(seen.urls)");
            // Waiting for at least five events, not exactly five, ends the wait even if a
            // duplicate arrives; the comparison below then rejects it, along with a wrong order.
            return received.is_string() && boost::json::parse(received.get_string()).as_array().size() >= urls.size();
        },
        20s);
    ASSERT_TRUE(received.is_string()) << host::toJSONText(received);
    EXPECT_EQ(boost::json::parse(received.get_string()), host::Value(expected));
}

// A URL opened at launch is delivered once the launch callback returns,
// which is after the script has hidden the launch screen. A listener the
// script added in that same turn must receive it, whichever it did first
// and however the threads are scheduled: many launches of each order.
TEST_F(AppDelegateTest, AURLOpenedAtLaunchReachesAListenerAddedInTheTurnThatHidTheLaunchScreen)
{
    struct Order {
        const char* name;
        const char* bundle;
    };
    const Order orders[] = {
        {"listen, then hide, at load", R"(
            globalThis.urls = [];
            host.events.addListener('Links', 'url', e => urls.push(e.url));
            host.modules.LaunchScreen.hide();
            host.registerComponent('brivana', () => {});)"},
        {"hide, then listen, in the root component", R"(
            globalThis.urls = [];
            host.registerComponent('brivana', () => {
              host.modules.LaunchScreen.hide();
              host.events.addListener('Links', 'url', e => urls.push(e.url));
            });)"},
    };
    // Each order gets 25 launches, 50 in all, since a race between threads may show up in just a
    // few of them.
    constexpr int kLaunches = 25;
    const std::string url = "brivana://launch/item?id=7";
    for (const auto& order : orders) {
        int lost = 0;
        for (int i = 0; i < kLaunches; ++i) {
            // SetUp has already started one application, so each round first takes down the
            // current one and builds a new one. The last round's is left for TearDown.
            finish();
            start();
            m_app->openURL(*NSURL::URLWithString(url), host::Object()); // waits for the launch
            ASSERT_TRUE(launch(order.bundle)) << order.name;
            host::Value received;
            // The wait is short because a lost URL is counted and the loop goes on, so that the
            // final message can tell how often it happened.
            RunLoop::main().runUntilCondition(
                [&] {
                    received = evalJSON(*m_delegate->scriptHost(), "urls");
                    return received.is_array() && !received.get_array().empty();
                },
                2s);
            // Only an array holding this one URL passes; an empty array, a duplicate already
            // delivered or evalJSON's "timeout" text counts as lost.
            if (received != host::Value(host::Array{host::Value(url)}))
                ++lost;
        }
        EXPECT_EQ(lost, 0) << order.name << ": the URL was lost in " << lost << " of " << kLaunches << " launches";
    }
}

// URLs opened before the script listens (here, after it hid the launch
// screen) are held for its first "url" listener: the oldest
// Links::kMaxHeldURLs of them, in order and before any opened later; the
// rest are dropped with a log line. Once that listener has gone, a URL
// nobody listens to is dropped and logged as before.
TEST_F(AppDelegateTest, URLsOpenedBeforeTheScriptListensAreHeldForItsFirstListenerUpToALimit)
{
    // Guards hostLines, which the sink may fill from the script thread while the test searches it.
    std::mutex mutex;
    std::vector<std::string> hostLines;
    auto previous = host::setHostLogSink([&](const std::string& line) {
        std::lock_guard lock(mutex);
        hostLines.push_back(line);
    });
    // Matches a complete line, unlike logged(), which looks for a part of one.
    auto hostLogged = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        return std::find(hostLines.begin(), hostLines.end(), line) != hostLines.end();
    };
    ASSERT_TRUE(launch("host.registerComponent('brivana', () => host.modules.LaunchScreen.hide());"));
    auto open = [&](const std::string& text) {
        EXPECT_TRUE(m_delegate->applicationOpenURL(*m_app, *NSURL::URLWithString(text), host::Object()));
    };
    // Six more than the hold takes: with a limit of 64, 70 URLs are opened, numbers 0 to 63 are
    // expected and 64 to 69 are dropped. The two log lines checked below spell out 64 and 6, so
    // changing either number here means changing those texts.
    const std::size_t opened = scripthost::Links::kMaxHeldURLs + 6;
    host::Array expected;
    for (std::size_t i = 0; i < opened; ++i) {
        open("brivana://early/" + std::to_string(i));
        if (i < scripthost::Links::kMaxHeldURLs)
            expected.emplace_back("brivana://early/" + std::to_string(i));
    }
    EXPECT_TRUE(hostLogged("Holding at most 64 `url` events until the first listener; dropping the ones after."));
    // The subscription is kept in a global so that a later evaluation can remove it. The trailing
    // true gives the evaluation a plain JSON result to compare.
    EXPECT_EQ(evalJSON(*m_delegate->scriptHost(),
                       "globalThis.urls = []; globalThis.sub = host.events.addListener('Links', 'url', e => urls.push(e.url)); true"),
              true);
    // Opened once the held ones are in: while the hold is full a URL would
    // be dropped, even after the script's addListener call.
    auto received = [&](std::size_t count) {
        host::Value urls;
        RunLoop::main().runUntilCondition(
            [&] {
                urls = evalJSON(*m_delegate->scriptHost(), "urls");
                return urls.is_array() && urls.as_array().size() >= count;
            },
            20s);
        return urls;
    };
    EXPECT_EQ(received(expected.size()), host::Value(expected));
    // Becomes the 65th entry, which shows that delivery goes on after the held URLs and keeps its
    // order.
    open("brivana://later");
    expected.emplace_back("brivana://later");
    EXPECT_EQ(received(expected.size()), host::Value(expected));
    EXPECT_TRUE(hostLogged("Dropped 6 `url` event(s) sent before the first listener; at most 64 are held."));

    // Removing the listener does not bring the hold back: the next URL is reported as having no
    // listeners instead of being kept.
    EXPECT_EQ(evalJSON(*m_delegate->scriptHost(), "sub.remove(); true"), true);
    open("brivana://unheard");
    RunLoop::main().runUntilCondition([&] { return hostLogged("Sending `url` with no listeners registered."); }, 20s);
    EXPECT_TRUE(hostLogged("Sending `url` with no listeners registered."));
    host::setHostLogSink(previous);
}

TEST_F(AppDelegateTest, AMissingOrBrokenBundleEndsTheWaitWithAClearReport)
{
    struct Case {
        const char* name;
        std::optional<std::string> bundle; // nothing: no main.jsbundle
        const char* report;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "there is no main.jsbundle"},
        {"syntax error", "host.registerComponent('brivana', function (", "main.jsbundle threw while loading"},
        {"throws", "throw new Error('broken on purpose')", "broken on purpose"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        finish();
        start();
        // The folder outlives finish() and start(), so a bundle written by one case would still be
        // there for the next. Removing a file that does not exist is no error.
        std::filesystem::remove(m_folder.path() / "main.jsbundle");
        testing::internal::CaptureStderr();
        // The missing case bypasses launch(), which would write a file.
        bool answer = c.bundle ? launch(*c.bundle) : m_app->finishLaunchingWithOptions(nullptr);
        // The report comes from the script thread; let it land.
        RunLoop::main().runUntil(RunLoop::Clock::now() + 200ms);
        std::string err = testing::internal::GetCapturedStderr();
        // A failed load does not turn the launch's answer into no, and the launch screen is taken
        // away all the same.
        EXPECT_TRUE(answer);
        EXPECT_TRUE(LaunchScreenHolder::isHidden());
        EXPECT_TRUE(logged("launch-screen", "the script failed to load"));
        EXPECT_NE(err.find("Failed to load the script bundle"), std::string::npos) << err;
        EXPECT_NE(err.find(c.report), std::string::npos) << err;
    }
}

TEST_F(AppDelegateTest, BundleLocationIsMainJsbundleOfTheMainBundleOrNothing)
{
    // No launch is needed here. The delegate was created before this file existed and still finds
    // it, then stops finding it after the removal, so the location is looked up on disk at each
    // call.
    m_folder.write("main.jsbundle", "0");
    EXPECT_EQ(m_delegate->bundleURL(), m_folder.path() / "main.jsbundle");
    EXPECT_EQ(m_delegate->sourceURLForScriptHost(nullptr), m_delegate->bundleURL());
    std::filesystem::remove(m_folder.path() / "main.jsbundle");
    EXPECT_EQ(m_delegate->bundleURL(), std::nullopt);
    EXPECT_EQ(m_delegate->sourceURLForScriptHost(nullptr), std::nullopt);
}

namespace {
// Overrides a single switch, to show that the others take their answers from it.
class NewArchitectureDelegate : public scripthost::HostAppDelegate {
public:
    bool newerArchitecture() const override { return true; }
};
} // namespace

TEST(HostAppDelegate, ClassicModeSwitchesFollowTheFirstAndSubclassMethodsAreRequired)
{
    AppDelegate app;
    EXPECT_FALSE(app.newerArchitecture());
    EXPECT_FALSE(app.newerModuleSystem());
    EXPECT_FALSE(app.concurrentRoot());
    EXPECT_FALSE(app.withoutClassicBridge());

    NewArchitectureDelegate newer;
    EXPECT_TRUE(newer.newerModuleSystem());
    EXPECT_TRUE(newer.concurrentRoot());
    EXPECT_TRUE(newer.withoutClassicBridge());

    // The base class has no bundle location of its own and throws instead of returning nothing, so
    // a subclass that forgets these methods is told apart from one whose bundle is absent.
    scripthost::HostAppDelegate base;
    EXPECT_THROW(base.bundleURL(), scripthost::SubclassResponsibilityError);
    EXPECT_THROW(base.sourceURLForScriptHost(nullptr), scripthost::SubclassResponsibilityError);
}

TEST(AppDelegateClass, RegisteredUnderItsOwnName)
{
    EXPECT_EQ(NSStringFromClass<AppDelegate>(), "AppDelegate");
    // The cast checks that looking the name up gives a real AppDelegate, not just some registered
    // object.
    EXPECT_NE(std::dynamic_pointer_cast<AppDelegate>(NSClassFromString("AppDelegate")), nullptr);
}
