#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "NSClassRegistry.h"
#include "RunLoop.h"
#include "UIApplication.h"
#include "UIApplicationMain.h"

namespace {

// Records what the application hands it; the launch stops the main loop so
// UIApplicationMain returns.
class RecordingDelegate : public UIResponder, public UIApplicationDelegate {
public:
    static inline std::vector<std::string> events;

    bool applicationDidFinishLaunchingWithOptions(UIApplication& app, const UIApplicationOptions&) override
    {
        events.push_back("launch");
        // Opened during the launch: must wait until it has returned.
        app.openURL(*NSURL::URLWithString("brivana://during-launch"));
        events.push_back("launch returns");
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

class NotADelegate : public NSObject {};
NS_REGISTER_CLASS(NotADelegate);

// Keeps the test's URL socket in a folder of its own.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "uikit-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        if (const char* saved = std::getenv("XDG_RUNTIME_DIR"))
            m_saved = saved;
        setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~PrivateRuntimeFolder()
    {
        if (m_saved)
            setenv("XDG_RUNTIME_DIR", m_saved->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(m_path);
    }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_saved;
};

} // namespace

TEST(NSClassRegistry, NameComesFromTheClassAndMakesIt)
{
    EXPECT_EQ(NSStringFromClass<RecordingDelegate>(), "RecordingDelegate");
    EXPECT_NE(std::dynamic_pointer_cast<RecordingDelegate>(NSClassFromString("RecordingDelegate")), nullptr);
    EXPECT_EQ(NSClassFromString("NoSuchClass"), nullptr);
    struct Unregistered {};
    EXPECT_EQ(NSStringFromClass<Unregistered>(), "");
}

TEST(UIApplicationMain, LaunchesTheDelegateThenOpensCommandLineURLsInOrder)
{
    PrivateRuntimeFolder folder;
    RecordingDelegate::events.clear();
    std::string name = NSStringFromClass<RecordingDelegate>();
    std::vector<std::string> args = {"app", "brivana://first", "not a url", "https://second.test/"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int status = UIApplicationMain(static_cast<int>(args.size()), argv.data(), nullptr, name.c_str());
    RunLoop::main().resetStop();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(RecordingDelegate::events,
              (std::vector<std::string>{"launch", "launch returns", "open brivana://first", "open https://second.test/",
                                        "open brivana://during-launch"}));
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
    RunLoop::main().runUntil(RunLoop::Clock::now()); // the delegate's posted stop
    RunLoop::main().resetStop();
    RecordingDelegate::events.clear();
    app->openURL(*NSURL::URLWithString("brivana://now"));
    EXPECT_EQ(RecordingDelegate::events, std::vector<std::string>{"open brivana://now"});
}
