#pragma once
// The application delegate: brings up the platform services in a fixed
// order, names the root component, hands the rest of the launch to the
// script host's base delegate, and holds the launch until the script
// application hides the launch screen. Opened URLs go to the link handling.
//
// It has no branch, no setting and no state of its own; every method runs on
// the main thread.
#include <filesystem>
#include <optional>

#include "HostAppDelegate.h"

class AppDelegate : public scripthost::HostAppDelegate {
public:
    bool applicationDidFinishLaunchingWithOptions(UIApplication& application,
                                                  const UIApplicationOptions& launchOptions) override;
    std::optional<std::filesystem::path> sourceURLForScriptHost(const scripthost::ScriptHost* scriptHost) override;
    std::optional<std::filesystem::path> bundleURL() override;
    bool applicationOpenURL(UIApplication& application, const NSURL& url, const UIApplicationOptions& options) override;
};
