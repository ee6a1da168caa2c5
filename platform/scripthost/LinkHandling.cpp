/*
 * Wraps an opened URL's text in an OpenedURL and posts it synchronously, answering true whether or
 * not anything observes the notification.
 */
#include "LinkHandling.h"

#include "NSNotificationCenter.h"

namespace scripthost {

bool LinkHandling::applicationOpenURL(UIApplication&, const NSURL& url, const UIApplicationOptions&)
{
    NSNotificationCenter::defaultCenter().postNotificationName(kOpenURLNotification,
                                                               std::make_shared<OpenedURL>(url.absoluteString()));
    return true;
}

} // namespace scripthost
