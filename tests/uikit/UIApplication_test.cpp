/*
 * Runs the application inside the test process and checks the order of its launch, which URLs
 * reach the delegate, the hand-over to a running instance and the exit status. A recording
 * delegate, made by the application from its registered name, writes into a static list that the
 * tests clear and compare. Tests that start UIApplicationMain first set up a private folder, which
 * serves as both bundle and socket directory. All runs share one main loop, so a stop left by one
 * must be reset before the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "NSBundle.h"
#include "NSClassRegistry.h"
#include "RunLoop.h"
#include "ServiceLog.h"
#include "UIApplication.h"
#include "UIApplicationMain.h"
#include "URLHandoff.h"

namespace {

// Records what the application hands it; the launch stops the main loop so
// UIApplicationMain returns.
class RecordingDelegate : public UIResponder, public UIApplicationDelegate {
public:
    // Static because UIApplicationMain makes the delegate itself, so a test has no instance to
    // ask.
    static inline std::vector<std::string> events;

    bool applicationDidFinishLaunchingWithOptions(UIApplication& app, const UIApplicationOptions&) override
    {
        events.push_back("launch");
        // Opened during the launch: must wait until it has returned.
        app.openURL(*NSURL::URLWithString("brivana://during-launch"));
        events.push_back("launch returns");
        // Posted, not called, so that the stop takes effect when the main loop runs its tasks.
        RunLoop::main().post([] { RunLoop::main().stop(); });
        return true;
    }
    bool applicationOpenURL(UIApplication&, const NSURL& url, const UIApplicationOptions&) override
    {
        events.push_back("open " + url.absoluteString());
        return true;
    }
};
NS_REGISTER_CLASS(RecordingDelegate);

// Registered, so looking up its name succeeds and only the check of its type can refuse it.
class NotADelegate : public NSObject {};
NS_REGISTER_CLASS(NotADelegate);

// Keeps the test's URL socket in a folder of its own, which is also the
// main bundle, with an Info.plist that declares the scheme "brivana".
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "uikit-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
        m_path = mkdtemp(pattern.data());
        // The value is copied because setenv may invalidate the pointer from getenv; an empty
        // optional records that the variable was not set.
        if (const char* saved = std::getenv("XDG_RUNTIME_DIR"))
            m_saved = saved;
        setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
        std::ofstream(m_path / "Info.plist") << R"({"CFBundleIdentifier": "app.test",
            "CFBundleURLTypes": [{"CFBundleURLName": "app.test", "CFBundleURLSchemes": ["brivana"]}]})";
        m_savedBundle = NSBundle::mainBundle().bundlePath();
        NSBundle::setMainBundlePath(m_path);
    }
    ~PrivateRuntimeFolder()
    {
        // Bundle and environment go back before the folder is deleted, so neither is left naming a
        // folder that is gone.
        NSBundle::setMainBundlePath(m_savedBundle);
        if (m_saved)
            setenv("XDG_RUNTIME_DIR", m_saved->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(m_path);
    }
    const std::filesystem::path& path() const { return m_path; }
    // Must equal the path the application derives from the runtime folder and the bundle
    // identifier, or the hand-over test's server would not be found.
    std::filesystem::path socketPath() const { return m_path / "app.test.urls"; }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_saved;
    std::filesystem::path m_savedBundle;
};

int runMain(std::vector<std::string> args, const char* delegate = "RecordingDelegate")
{
    // The pointers lead into `args`, which is this function's own copy and outlives the call.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // The closing null is part of argv by convention but is not counted in argc.
    argv.push_back(nullptr);
    int status = UIApplicationMain(static_cast<int>(args.size()), argv.data(), nullptr, delegate);
    RunLoop::main().resetStop();
    return status;
}

} // namespace

TEST(NSClassRegistry, NameComesFromTheClassAndMakesIt)
{
    EXPECT_EQ(NSStringFromClass<RecordingDelegate>(), "RecordingDelegate");
    EXPECT_NE(std::dynamic_pointer_cast<RecordingDelegate>(NSClassFromString("RecordingDelegate")), nullptr);
    EXPECT_EQ(NSClassFromString("NoSuchClass"), nullptr);
    struct Unregistered {};
    EXPECT_EQ(NSStringFromClass<Unregistered>(), "");
}

// Command-line URLs follow the rule of every URL opened from outside: only
// the declared schemes; a refused argument does not stop the launch.
TEST(UIApplicationMain, LaunchesTheDelegateThenOpensCommandLineURLsOfDeclaredSchemesInOrder)
{
    PrivateRuntimeFolder folder;
    RecordingDelegate::events.clear();
    int status = runMain({"app", "brivana://first", "not a url", "javascript:alert(1)", "https://else.test/",
                          "BRIVANA://second"});
    EXPECT_EQ(status, 0);
    // Command-line URLs come before the one opened during the launch, although that one was opened
    // earlier. The scheme matches whatever its case, and the URL keeps its spelling.
    EXPECT_EQ(RecordingDelegate::events,
              (std::vector<std::string>{"launch", "launch returns", "open brivana://first", "open BRIVANA://second",
                                        "open brivana://during-launch"}));
}

// An Info.plist that is not JSON declares nothing; the launch says where it
// breaks, once, and goes on.
TEST(UIApplicationMain, AMalformedInfoPlistIsNamedWithItsPlaceAndDeclaresNoSchemes)
{
    PrivateRuntimeFolder folder;
    // Replaces the folder's valid plist. The temporary stream closes at the end of this statement,
    // so the text is on disk before the launch. Column 59 of its second line is the ] after the
    // stray comma.
    std::ofstream(folder.path() / "Info.plist") << R"({"CFBundleIdentifier": "app.test",
 "CFBundleURLTypes": [{"CFBundleURLSchemes": ["brivana"]},]})";
    std::vector<std::string> log;
    auto previous = setServiceLogSink([&](const std::string& service, const std::string& text) {
        log.push_back("[" + service + "] " + text);
    });
    RecordingDelegate::events.clear();
    int status = runMain({"app", "brivana://first"});
    // The sink refers to the local `log`, so the previous one is put back before this test ends.
    setServiceLogSink(previous);
    EXPECT_EQ(status, 0);
    // The application's own openURL is not held to the declared schemes, so this URL still arrives
    // while the command-line one is refused.
    EXPECT_EQ(RecordingDelegate::events,
              (std::vector<std::string>{"launch", "launch returns", "open brivana://during-launch"}));
    auto said = [&](const std::string& part) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_EQ(said("[uikit] Info.plist: line 2, column 59: syntax error"), 1) << testing::PrintToString(log);
    EXPECT_EQ(said("its scheme \"brivana\" is not one the application declares"), 1) << testing::PrintToString(log);
}

// With an instance running, the invocation hands its URLs over and exits 0
// only when every argument was taken.
TEST(UIApplicationMain, AHandOverExitsNonZeroWhenAnythingWasRefused)
{
    PrivateRuntimeFolder folder;
    std::mutex mutex;
    std::vector<std::string> received;
    URLHandoff::Settings settings;
    settings.schemes = {"brivana"};
    // Holding the socket first makes this server the running instance that each runMain below
    // finds.
    auto running = URLHandoff::claim(
        folder.socketPath(), {},
        [&](const NSURL& url) {
            std::lock_guard lock(mutex);
            received.push_back(url.absoluteString());
        },
        settings);
    ASSERT_EQ(running.outcome, URLHandoff::Outcome::Listening) << running.report;
    RecordingDelegate::events.clear();
    EXPECT_EQ(runMain({"app", "brivana://a"}), 0);
    EXPECT_EQ(runMain({"app", "brivana://b", "file:///etc/passwd"}), 1);
    EXPECT_EQ(runMain({"app", "brivana://c", "not a url"}), 1);
    EXPECT_TRUE(RecordingDelegate::events.empty()) << "no second launch";
    // The server must be gone before `received` is read, as the read below does not take the lock.
    running.server.reset();
    EXPECT_EQ(received, (std::vector<std::string>{"brivana://a", "brivana://b", "brivana://c"}));
}

TEST(UIApplicationMain, AnUnknownOrWrongDelegateClassEndsWithStatus1)
{
    PrivateRuntimeFolder folder;
    std::string arg0 = "app";
    char* argv[] = {arg0.data(), nullptr};
    for (const char* name : {"NoSuchDelegate", "NotADelegate"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(UIApplicationMain(1, argv, nullptr, name), 1);
    }
    // The third argument names the application class, so a valid delegate does not make up for a
    // wrong class there.
    EXPECT_EQ(UIApplicationMain(1, argv, "NotADelegate", "RecordingDelegate"), 1);
    RunLoop::main().resetStop();
}

TEST(UIApplication, URLsOpenedAfterTheLaunchAreDeliveredAtOnce)
{
    auto app = std::make_shared<UIApplication>();
    auto delegate = std::make_shared<RecordingDelegate>();
    app->setDelegate(delegate);
    RecordingDelegate::events.clear();
    app->finishLaunchingWithOptions(nullptr);
    // Runs the stop now, so that the reset below clears it and it cannot end a later run.
    RunLoop::main().runUntil(RunLoop::Clock::now()); // the delegate's posted stop
    RunLoop::main().resetStop();
    // Drops the launch's own events, including the URL opened during it, so only the next one is
    // compared.
    RecordingDelegate::events.clear();
    app->openURL(*NSURL::URLWithString("brivana://now"));
    EXPECT_EQ(RecordingDelegate::events, std::vector<std::string>{"open brivana://now"});
}
