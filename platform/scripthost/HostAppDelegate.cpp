/*
 * Launches a script application: it starts the script host, puts a root view for it in a window
 * and, if asked, sets up reloads. A reload comes from a signal or from the bundle watcher; both
 * reach reloadScriptHost on the main queue, which logs the outcome and passes it to the caller.
 * The host is created before the view that refers to it and destroyed after it.
 */
#include "HostAppDelegate.h"

#include <cassert>
#include <cstdio>

#include "BundleWatcher.h"
#include "DispatchQueue.h"
#include "RootView.h"
#include "RunLoop.h"
#include "ServiceLog.h"
#include "SignalWatcher.h"
#include "UIApplication.h"
#include "UIScreen.h"
#include "UIViewController.h"

namespace scripthost {

namespace {

constexpr const char* kService = "scripthost";
bool g_reloadOnChange = false;

// One decimal place: 1,234,567 ns gives "1.2 ms".
std::string milliseconds(std::chrono::steady_clock::duration took)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", std::chrono::duration<double, std::milli>(took).count());
    return text;
}
} // namespace

HostAppDelegate* HostAppDelegate::current()
{
    auto application = UIApplication::sharedApplication();
    // Null when there is no application, no delegate, or a delegate of another class, so callers
    // must check.
    return dynamic_cast<HostAppDelegate*>(application ? application->delegate().get() : nullptr);
}

void HostAppDelegate::setReloadOnChange(bool on)
{
    g_reloadOnChange = on;
}

bool HostAppDelegate::reloadOnChange()
{
    return g_reloadOnChange;
}

HostAppDelegate::HostAppDelegate() = default;

HostAppDelegate::~HostAppDelegate()
{
    // No reload may start while the rest goes.
    m_bundleWatcher.reset();
    // Views first: they refer to the host.
    m_window.reset();
    // The window's controller shares this view, so both owners let go before the host does.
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
    // Initial properties that are not an object are replaced by an empty one. The copy leaves
    // m_initialProps alone, and the next line overrides any "concurrentRoot" it held.
    host::Object properties = m_initialProps.is_object() ? m_initialProps.get_object() : host::Object();
    properties["concurrentRoot"] = concurrentRoot();
    return properties;
}

bool HostAppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication& application,
                                                               const UIApplicationOptions& launchOptions)
{
    assert(RunLoop::isMainThread());
    // These switches only cause a log line here; the launch goes on the same way.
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

    // Read once per launch, so setReloadOnChange must be called before this point to have an
    // effect.
    if (g_reloadOnChange) {
        // The handler captures no delegate and looks up the current one when the block runs,
        // because the delegate may be gone by then.
        SignalWatcher::setReloadHandler([] {
            DispatchQueue::main().async([] {
                if (auto* delegate = current())
                    delegate->reloadScriptHost("SIGUSR1");
            });
        });
        if (source) {
            // Capturing `this` works because the delegate owns the watcher, and destroying the
            // watcher ends its callbacks.
            auto watcher = BundleWatcher::watch(*source, DispatchQueue::main(), [this] { reloadScriptHost("the bundle changed"); });
            if (watcher) {
                m_bundleWatcher = std::move(*watcher);
                serviceLog(kService, "watching " + source->string() + " for changes; SIGUSR1 reloads too");
            } else {
                // A failed watch does not fail the launch.
                serviceLog(kService, watcher.error() + "; SIGUSR1 still reloads");
            }
        }
    }
    return true;
}

void HostAppDelegate::reloadScriptHost(const std::string& why, ReloadDone done)
{
    assert(RunLoop::isMainThread());
    // Possible before the launch has created the host; `done` is then called before this returns,
    // and nothing is logged.
    if (!m_scriptHost) {
        if (done)
            done(false, "the app has no script host to reload");
        return;
    }
    auto source = m_scriptHost->bundleURL();
    std::string name = source ? source->filename().string() : std::string("the script bundle");
    // Captures copies rather than references, so the closure does not depend on this call's
    // locals.
    m_scriptHost->reload([name, why, done = std::move(done)](const ScriptHost::ReloadOutcome& outcome) {
        // `loaded` is tested first, then `overtaken`; what remains is a failure. `done` gets false
        // for both of the latter, and only the text tells them apart.
        std::string line = outcome.loaded      ? "reloaded " + name + " in " + milliseconds(outcome.took)
                           : outcome.overtaken ? "reload of " + name + " overtaken by a newer reload after " + milliseconds(outcome.took)
                                               : "reload of " + name + " failed after " + milliseconds(outcome.took);
        line += " (" + why + ")";
        serviceLog(kService, line);
        if (done)
            done(outcome.loaded, line);
    });
}

} // namespace scripthost
