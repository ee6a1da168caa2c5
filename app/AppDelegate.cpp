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
    // 1. Analytics and remote configuration.
    AnalyticsClient::configure();
    // 2. Crash reporting; the client it answers is not kept.
    CrashReporter::start();
    // 3. The social library sees the launch; its answer changes nothing.
    SocialApplicationDelegate::sharedInstance().applicationDidFinishLaunchingWithOptions(application, launchOptions);
    // 4.
    setModuleName(kProductName);
    // 5.
    setInitialProps(host::Object());
    // 6. Window, root view and the script host in classic mode.
    bool answer = HostAppDelegate::applicationDidFinishLaunchingWithOptions(application, launchOptions);
    // 7. Returns once the script application (or a failed load) hides it.
    LaunchScreenHolder::show();
    // 8.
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
