#pragma once
// The script host's link handling: an opened URL goes to the script
// application as the event "url" of the module `Links`, with the body
// {"url": <the URL's absolute text>}.
//
// Guarantees: `applicationOpenURL` answers YES for every URL, at once, on the
// calling (main) thread. It posts kOpenURLNotification with an OpenedURL;
// the `Links` module observes it and sends the event, which reaches the
// listeners the script has when it arrives. URLs opened before the script's
// first "url" listener are held for it (at most Links::kMaxHeldURLs); one
// opened after that while nothing listens is not kept.
#include <string>

#include "NSObject.h"
#include "UIApplication.h"

namespace scripthost {

inline constexpr const char* kOpenURLNotification = "ScriptHostOpenURLNotification";

class OpenedURL : public NSObject {
public:
    explicit OpenedURL(std::string text) : m_text(std::move(text)) {}
    const std::string& absoluteString() const { return m_text; }

private:
    std::string m_text;
};

class LinkHandling {
public:
    // application:openURL:options:
    static bool applicationOpenURL(UIApplication& application, const NSURL& url, const UIApplicationOptions& options);
};

} // namespace scripthost
