#pragma once
// The social network client library's application delegate.
//
// The shared instance receives the application's launch. It reads the
// library's settings from Info.plist (JSON): "SocialAppID" (16 decimal
// digits), "SocialClientToken" (32 lowercase hexadecimal characters) and
// "SocialDisplayName". The identifiers are not printed. Missing or malformed
// settings leave the library off and say so; the answer is YES either way,
// as the library never vetoes a launch. It receives the launch once; a
// second launch is ignored. Main thread only.
#include "UIApplicationDelegate.h"

class UIApplication;

class SocialApplicationDelegate {
public:
    static SocialApplicationDelegate& sharedInstance();

    bool applicationDidFinishLaunchingWithOptions(UIApplication& application, const UIApplicationOptions& launchOptions);
    bool isInitialized() const { return m_initialized; }

    // Tests only.
    void resetForTesting() { m_launched = m_initialized = false; }

private:
    SocialApplicationDelegate() = default;
    bool m_launched = false;
    bool m_initialized = false;
};
