#pragma once
// The running application: the one shared instance, its delegate, its key
// window, and the delivery of URLs opened in it.
//
// Guarantees:
// - Every method runs on the main thread (checked in debug builds).
// - A URL opened before the launch callback has returned waits, and is
//   delivered once launching has finished, in the order the URLs arrived;
//   afterwards each is delivered at once. Each reaches the delegate's
//   application:openURL:options: exactly once.
#include <deque>
#include <memory>

#include "NSURL.h"
#include "UIApplicationDelegate.h"
#include "UIResponder.h"

class UIWindow;

class UIApplication : public UIResponder {
public:
    // The shared application; made on first use (UIApplicationMain installs
    // its principal class instead).
    static std::shared_ptr<UIApplication> sharedApplication();
    static void setSharedApplication(std::shared_ptr<UIApplication> application);

    std::shared_ptr<UIApplicationDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { m_delegate = std::move(delegate); }

    // Runs the delegate's launch callback and then delivers the URLs that
    // waited for it; answers the callback's answer.
    bool finishLaunchingWithOptions(const UIApplicationOptions& launchOptions);
    bool isLaunched() const { return m_launched; }

    // The system's side of opening a URL in this application (a command-line
    // argument, a hand-over from another invocation).
    void openURL(const NSURL& url, const UIApplicationOptions& options = host::Object());

    UIWindow* keyWindow() const { return m_keyWindow; }
    void setKeyWindow(UIWindow* window) { m_keyWindow = window; }

private:
    void deliver(const NSURL& url, const UIApplicationOptions& options);

    std::shared_ptr<UIApplicationDelegate> m_delegate;
    bool m_launched = false;
    std::deque<std::pair<NSURL, UIApplicationOptions>> m_waitingURLs;
    UIWindow* m_keyWindow = nullptr;
};
