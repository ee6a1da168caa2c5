#include "HostAppDelegate.h"

#include <cassert>

#include "RootView.h"
#include "RunLoop.h"
#include "ServiceLog.h"
#include "UIScreen.h"
#include "UIViewController.h"

namespace scripthost {

namespace {

constexpr const char* kService = "scripthost";
}

HostAppDelegate::HostAppDelegate() = default;

HostAppDelegate::~HostAppDelegate()
{
    // Views first: they refer to the host.
    m_window.reset();
    m_rootView.reset();
    m_scriptHost.reset();
}

std::optional<std::filesystem::path> HostAppDelegate::sourceURLForScriptHost(const ScriptHost*)
{
    throw SubclassResponsibilityError("HostAppDelegate: a subclass must implement sourceURLForScriptHost");
}

std::optional<std::filesystem::path> HostAppDelegate::bundleURL()
{
    throw SubclassResponsibilityError("HostAppDelegate: a subclass must implement bundleURL");
}

host::Value HostAppDelegate::prepareInitialProps() const
{
    host::Object properties = m_initialProps.is_object() ? m_initialProps.get_object() : host::Object();
    properties["concurrentRoot"] = concurrentRoot();
    return properties;
}

bool HostAppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication& application,
                                                               const UIApplicationOptions& launchOptions)
{
    assert(RunLoop::isMainThread());
    if (withoutClassicBridge() || newerModuleSystem() || concurrentRoot())
        serviceLog(kService, "the newer architecture is not available in this host; using classic mode");

    // Classic mode: the host asks the base for its source, which is the
    // subclass's bundle location.
    auto source = bundleURL();
    serviceLog(kService, "starting in classic mode with " + (source ? source->string() : std::string("no script bundle")));
    m_scriptHost = std::make_unique<ScriptHost>(ScriptHost::Options{.bundleURL = source, .console = nullptr, .clock = nullptr});
    m_scriptHost->start();

    m_rootView = std::make_shared<RootView>(*m_scriptHost, m_moduleName, prepareInitialProps());

    m_window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    auto controller = std::make_shared<UIViewController>();
    controller->setView(m_rootView);
    m_window->setRootViewController(controller);
    m_window->windowScene().setDelegate(this);
    m_window->makeKeyAndVisible();
    return true;
}

} // namespace scripthost
