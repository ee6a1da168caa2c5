#pragma once
// The callbacks an application delegate may implement. Each is called on the
// main thread; one the delegate does not implement answers as the system
// does when the method is missing.
#include "NSURL.h"
#include "Value.h"

class UIApplication;

// Launch options and open-URL options: a dictionary, or null for nil.
using UIApplicationOptions = host::Value;

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;

    // application:didFinishLaunchingWithOptions: — the launch; answers YES
    // when not implemented.
    virtual bool applicationDidFinishLaunchingWithOptions(UIApplication& application,
                                                          const UIApplicationOptions& launchOptions)
    {
        return true;
    }

    // application:openURL:options: — a URL opened in this application;
    // answers NO (not handled) when not implemented.
    virtual bool applicationOpenURL(UIApplication& application, const NSURL& url, const UIApplicationOptions& options)
    {
        return false;
    }
};
