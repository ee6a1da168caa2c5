/*
 * Turns open-URL notifications into "url" events, reaching the module through a shared Target that
 * outlives it.
 */
#include "Links.h"

#include "LinkHandling.h"
#include "ModuleRegistry.h"
#include "NSNotificationCenter.h"

namespace scripthost {

Links::Links()
    : m_target(std::make_shared<Target>())
{
    m_target->links = this;
    // Set before observing, so that even the first URL is held.
    holdUntilFirstListener("url", kMaxHeldURLs);
    NSNotificationCenter::defaultCenter().addObserver(this, kOpenURLNotification, [target = m_target](const NSNotification& n) {
        auto url = std::dynamic_pointer_cast<OpenedURL>(n.object);
        std::lock_guard lock(target->mutex); // held while sending, so the module cannot go meanwhile
        if (target->links && url)
            target->links->emit("url", host::Value{{"url", url->absoluteString()}});
    });
}

Links::~Links()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // Waits for a send in progress; an observer call that comes later finds null and does nothing.
    std::lock_guard lock(m_target->mutex);
    m_target->links = nullptr;
}

} // namespace scripthost

using scripthost::Links;
HOST_REGISTER_MODULE_WITHOUT_METHODS(Links);
