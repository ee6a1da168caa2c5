/*
 * Runs an application from start to stop. It reads the command-line URLs and tries to claim a
 * per-application socket; if another instance already runs, the URLs are offered to it and this
 * process ends. Otherwise it makes the application and its delegate, queues the URLs, posts the
 * launch to the main run loop and runs that loop until it is stopped. A normal stop returns 0, a
 * class that cannot be made returns 1.
 */
#include "UIApplicationMain.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LaunchArguments.h"
#include "NSBundle.h"
#include "NSClassRegistry.h"
#include "RunLoop.h"
#include "ServiceLog.h"
#include "SignalWatcher.h"
#include "UIApplication.h"
#include "URLHandoff.h"
#include "URLSchemes.h"

namespace {

constexpr const char* kService = "uikit";
bool g_urlHandoffDisabled = false;

// The socket's name: the bundle identifier from Info.plist, else the
// executable's name, kept to characters safe in a file name.
std::string applicationIdentifier(const char* argv0)
{
    std::string id = host::stringMember(NSBundle::mainBundle().infoDictionary(), "CFBundleIdentifier");
    if (id.empty() && argv0)
        id = std::filesystem::path(argv0).filename().string();
    // An identifier "my app" becomes "my_app". The unsigned char parameter keeps isalnum defined
    // for bytes from 0x80 up.
    std::replace_if(id.begin(), id.end(), [](unsigned char c) { return !std::isalnum(c) && c != '.' && c != '-' && c != '_'; }, '_');
    // Avoids an empty name and a hidden file: "" becomes "application" and ".demo" becomes
    // "application.demo".
    if (id.empty() || id.front() == '.')
        id = "application" + id;
    return id;
}

// Answers the server when this invocation listens; sets `status` to the
// process's exit status when another instance took the URLs instead.
std::unique_ptr<URLHandoff> takeURLSocket(const char* argv0, const std::vector<NSURL>& urls,
                                          const URLSchemes& schemes, std::optional<int>& status)
{
    auto folder = URLHandoff::runtimeFolder();
    if (!folder) {
        serviceLog("url-handoff", "URLs from other invocations will not reach this one: " + folder.error());
        return nullptr;
    }
    URLHandoff::Settings settings;
    settings.schemes = schemes;
    // The callback posts to the main run loop because openURL must run on the main thread. It
    // captures the URL by value, as the reference may be gone by then, and looks up the shared
    // application only when the posted task runs.
    auto claim = URLHandoff::claim(
        *folder / (applicationIdentifier(argv0) + ".urls"), urls,
        [](const NSURL& url) { RunLoop::main().post([url] { UIApplication::sharedApplication()->openURL(url); }); },
        std::move(settings));
    switch (claim.outcome) {
    case URLHandoff::Outcome::HandedOver:
        // A status tells UIApplicationMain to end; the Listening and Unavailable outcomes leave it
        // unset, so the launch goes on.
        status = 0;
        serviceLog("url-handoff", "the application already runs; handed it " + std::to_string(urls.size()) +
                                      " URL(s): " + claim.report);
        return nullptr;
    case URLHandoff::Outcome::HandOverFailed:
        status = 1;
        serviceLog("url-handoff", "the application already runs, but the hand-over of " +
                                      std::to_string(urls.size()) + " URL(s) failed: " + claim.report);
        return nullptr;
    case URLHandoff::Outcome::Listening:
        serviceLog("url-handoff", claim.report);
        return std::move(claim.server);
    case URLHandoff::Outcome::Unavailable:
        serviceLog("url-handoff", "URLs from other invocations will not reach this one: " + claim.report);
        return nullptr;
    }
    return nullptr;
}

} // namespace

void UIApplicationDisableURLHandoff()
{
    // Takes effect only when set before UIApplicationMain reaches its socket step.
    g_urlHandoffDisabled = true;
}

int UIApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName)
{
    // 1. The calling thread becomes the main thread.
    RunLoop::main().resetStop();
    // Declared before the handoff and the application, so it is destroyed after them. It follows
    // resetStop because a pending signal may ask for a stop at once, which a later reset could
    // erase.
    SignalWatcher signals;

    // 2.
    std::string infoProblem;
    auto schemes = URLSchemes::declaredIn(NSBundle::mainBundle().infoDictionary(&infoProblem));
    if (!infoProblem.empty())
        serviceLog(kService, infoProblem + "; the application declares no URL schemes");
    auto arguments = LaunchArguments::read(argc, argv, schemes);
    const auto& urls = arguments.urls;

    // 3.
    std::optional<int> handedOverStatus;
    std::unique_ptr<URLHandoff> handoff;
    if (!g_urlHandoffDisabled)
        handoff = takeURLSocket(argc > 0 ? argv[0] : nullptr, urls, schemes, handedOverStatus);
    // A refused argument outweighs a successful hand-over: one URL taken and one argument refused
    // gives 1, not 0.
    if (handedOverStatus)
        return arguments.refused > 0 ? 1 : *handedOverStatus;

    // 4.
    std::shared_ptr<UIApplication> application;
    if (principalClassName) {
        // The cast gives null both for an unknown name and for a class that is not a
        // UIApplication.
        application = std::dynamic_pointer_cast<UIApplication>(NSClassFromString(principalClassName));
        if (!application) {
            serviceLog(kService, std::string("no application class named ") + principalClassName);
            return 1;
        }
    } else {
        application = std::make_shared<UIApplication>();
    }
    UIApplication::setSharedApplication(application);
    auto delegateObject = delegateClassName ? NSClassFromString(delegateClassName) : nullptr;
    // Shares ownership with delegateObject, so both are reset at the end to let the delegate go.
    auto delegate = std::dynamic_pointer_cast<UIApplicationDelegate>(delegateObject);
    if (!delegate) {
        serviceLog(kService, std::string("no application delegate class named ") +
                                 (delegateClassName ? delegateClassName : "(nil)"));
        return 1;
    }
    application->setDelegate(delegate);

    // 5. URLs wait in the application until the launch callback has returned;
    // queued here, the command-line ones come before any handed over.
    for (auto& url : urls)
        application->openURL(url);
    RunLoop::main().post([application] {
        serviceLog(kService, "launching");
        bool answer = application->finishLaunchingWithOptions(nullptr);
        serviceLog(kService, std::string("launched; the delegate answered ") + (answer ? "YES" : "NO"));
    });

    // 6.
    RunLoop::main().run();
    serviceLog(kService, "stopped");
    // Ends the socket server while the application and its delegate still exist; the delegate is
    // then released by its three holders here in turn.
    handoff.reset();
    application->setDelegate(nullptr);
    delegate.reset();
    delegateObject.reset();
    UIApplication::setSharedApplication(nullptr);
    return 0;
}
