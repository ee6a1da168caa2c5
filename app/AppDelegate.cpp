#include "AppDelegate.h"

#include "AnalyticsClient.h"
#include "CrashReporter.h"
#include "LaunchScreenHolder.h"
#include "LinkHandling.h"
#include "NSBundle.h"
#include "NSClassRegistry.h"
#include "ProductName.h"
#include "SocialApplicationDelegate.h"

NS_REGISTER_CLASS(AppDelegate);

bool AppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication& application,
                                                           const UIApplicationOptions& launchOptions)
{
    // Services first, in this order, so that a crash in what follows is
    // reported and analytics sees the launch.
    AnalyticsClient::configure();
    // The client it answers is not kept.
    CrashReporter::start();
    // Its answer changes nothing.
    SocialApplicationDelegate::sharedInstance().applicationDidFinishLaunchingWithOptions(application, launchOptions);
    setModuleName(kProductName);
    setInitialProps(host::Object());
    // Window, root view and the script host in classic mode.
    bool answer = HostAppDelegate::applicationDidFinishLaunchingWithOptions(application, launchOptions);
    // Returns once the script application (or a failed load) hides it.
    LaunchScreenHolder::show();
    return answer;
}

std::optional<std::filesystem::path> AppDelegate::sourceURLForScriptHost(const scripthost::ScriptHost*)
{
    return bundleURL();
}

std::optional<std::filesystem::path> AppDelegate::bundleURL()
{
    return NSBundle::mainBundle().URLForResource("main", "jsbundle");
}

bool AppDelegate::applicationOpenURL(UIApplication& application, const NSURL& url, const UIApplicationOptions& options)
{
    return scripthost::LinkHandling::applicationOpenURL(application, url, options);
}
