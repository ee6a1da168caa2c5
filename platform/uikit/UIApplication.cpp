/*
 * Holds the shared application under a mutex and passes opened URLs to the delegate. Until
 * finishLaunchingWithOptions has run the launch callback, openURL queues URLs; after that they go
 * straight to deliver. The queue and the launched flag have no lock, because they belong to the
 * main thread.
 */
#include "UIApplication.h"

#include <cassert>
#include <mutex>

#include "RunLoop.h"
#include "ServiceLog.h"

namespace {
std::mutex gSharedMutex;
std::shared_ptr<UIApplication> gShared;
} // namespace

std::shared_ptr<UIApplication> UIApplication::sharedApplication()
{
    std::lock_guard lock(gSharedMutex);
    // Also makes a fresh instance after setSharedApplication(nullptr).
    if (!gShared)
        gShared = std::make_shared<UIApplication>();
    return gShared;
}

void UIApplication::setSharedApplication(std::shared_ptr<UIApplication> application)
{
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(application);
}

bool UIApplication::finishLaunchingWithOptions(const UIApplicationOptions& launchOptions)
{
    assert(RunLoop::isMainThread());
    bool answer = m_delegate ? m_delegate->applicationDidFinishLaunchingWithOptions(*this, launchOptions) : true;
    // Set only after the callback, so a URL opened inside it joins the queue that is emptied next.
    m_launched = true;
    // A URL delivered from here may open another; take them one at a time.
    while (!m_waitingURLs.empty()) {
        // Moved out and popped before delivery, so the entry stays valid and is not met again if
        // the delegate opens another URL.
        auto [url, options] = std::move(m_waitingURLs.front());
        m_waitingURLs.pop_front();
        deliver(url, options);
    }
    return answer;
}

void UIApplication::openURL(const NSURL& url, const UIApplicationOptions& options)
{
    assert(RunLoop::isMainThread());
    if (!m_launched) {
        m_waitingURLs.emplace_back(url, options);
        return;
    }
    deliver(url, options);
}

void UIApplication::deliver(const NSURL& url, const UIApplicationOptions& options)
{
    // The URL's own text may be private (tokens in a query): say only its scheme.
    if (!m_delegate) {
        serviceLog("uikit", "dropped an opened " + url.scheme() + ": URL: the application has no delegate");
        return;
    }
    bool handled = m_delegate->applicationOpenURL(*this, url, options);
    serviceLog("uikit", "opened a " + url.scheme() + ": URL; the delegate answered " + (handled ? "YES" : "NO"));
}
