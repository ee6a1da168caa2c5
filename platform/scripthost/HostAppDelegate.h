#pragma once
// The script host's base application delegate. A subclass names the root
// component and its initial properties, and says where the script bundle is;
// the base's launch does the rest.
//
// Guarantees:
// - The four switches of the newer architecture (newerArchitecture and the
//   three that follow it): the first answers NO and the other three answer
//   what the first does, so the host runs in classic mode.
// - `sourceURLForScriptHost` and `bundleURL` must be given by every subclass:
//   the base versions throw SubclassResponsibilityError.
// - `applicationDidFinishLaunchingWithOptions` (main thread) starts a
//   ScriptHost with the script source (in classic mode the base's own
//   source answer, which is `bundleURL()`), creates the root view for the
//   module name with a copy of the initial properties plus "concurrentRoot"
//   = the renderer switch (concurrentRoot()), puts it in a key, visible
//   window over the main screen whose scene it delegates, and answers YES.
// - The delegate owns the window, the root view and the script host; they go
//   when it goes (the script host last).
// - With reload on change set for the process (`setReloadOnChange`, before
//   the launch), the launch also watches the bundle (BundleWatcher) and takes
//   SIGUSR1 (SignalWatcher) as a request: each reloads the script host in
//   place (ScriptHost::reload), the root component running again with the
//   same properties, and logs one line with the time it took:
//   "[scripthost] reloaded main.jsbundle in 42.1 ms (the bundle changed)",
//   "[scripthost] reload of main.jsbundle failed after 3.2 ms (...)", or,
//   when a newer reload came before the load was over, "[scripthost] reload
//   of main.jsbundle overtaken by a newer reload after 1.5 ms (...)": one
//   line per reload, in the order of the reloads (ScriptHost::reload).
//   Without it, SIGUSR1 is logged and ignored. A reload asked for from
//   elsewhere (the live panel's button) goes through `reloadScriptHost` and
//   logs the same line, with or without reload on change.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ScriptHost.h"
#include "UIApplication.h"
#include "UIApplicationDelegate.h"
#include "UIResponder.h"
#include "UIWindow.h"
#include "Value.h"

namespace scripthost {

class BundleWatcher;
class RootView;

// Raised by a base method that a subclass must override.
class SubclassResponsibilityError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class HostAppDelegate : public UIResponder, public UIApplicationDelegate, public UIWindowSceneDelegate {
public:
    HostAppDelegate();
    ~HostAppDelegate() override;

    // The name the root component is registered under, and its properties.
    const std::string& moduleName() const { return m_moduleName; }
    void setModuleName(std::string name) { m_moduleName = std::move(name); }
    const host::Value& initialProps() const { return m_initialProps; }
    void setInitialProps(host::Value properties) { m_initialProps = std::move(properties); }

    bool applicationDidFinishLaunchingWithOptions(UIApplication& application,
                                                  const UIApplicationOptions& launchOptions) override;

    // The script-source request: where the host should read the bundle from.
    virtual std::optional<std::filesystem::path> sourceURLForScriptHost(const ScriptHost* scriptHost);
    // The bundle location.
    virtual std::optional<std::filesystem::path> bundleURL();

    // Asks for the newer architecture as a whole; the default of the three
    // below. This host has only classic mode: no more than a log line
    // depends on the module-system or classic-bridge switch.
    virtual bool newerArchitecture() const { return false; }
    virtual bool newerModuleSystem() const { return newerArchitecture(); }
    virtual bool withoutClassicBridge() const { return newerArchitecture(); }
    // The renderer switch: passed on to the root component as its
    // "concurrentRoot" property.
    virtual bool concurrentRoot() const { return newerArchitecture(); }

    // The process's launch setting; main thread, before the launch.
    static void setReloadOnChange(bool on);
    static bool reloadOnChange();
    // Main thread, after the launch: starts the script host again in place.
    // `why` ends the log line; `done` (any thread) is called once, with
    // whether the bundle loaded and the line itself.
    using ReloadDone = std::function<void(bool loaded, const std::string& line)>;
    void reloadScriptHost(const std::string& why, ReloadDone done = nullptr);
    // The launched application's delegate, when it is a script host's (main thread).
    static HostAppDelegate* current();

    // What the launch made (null before it).
    ScriptHost* scriptHost() const { return m_scriptHost.get(); }
    std::shared_ptr<RootView> rootView() const { return m_rootView; }
    std::shared_ptr<UIWindow> window() const { return m_window; }

protected:
    // The root component's properties: a copy of the initial properties
    // (none when they are not a dictionary) with "concurrentRoot" added.
    host::Value prepareInitialProps() const;

private:
    std::string m_moduleName;
    host::Value m_initialProps = host::Object();
    std::unique_ptr<ScriptHost> m_scriptHost;
    std::shared_ptr<RootView> m_rootView;
    std::shared_ptr<UIWindow> m_window;
    std::unique_ptr<BundleWatcher> m_bundleWatcher;
};

} // namespace scripthost
