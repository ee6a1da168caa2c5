/*
 * Keeps handlers in one list and runs those whose name matches a post, in the order they were
 * added.
 */
#include "NSNotificationCenter.h"

#include <algorithm>

NSNotificationCenter& NSNotificationCenter::defaultCenter()
{
    static NSNotificationCenter* center = new NSNotificationCenter; // lives for the whole process
    return *center;
}

void NSNotificationCenter::addObserver(const void* observer, std::string name, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // Duplicates are kept: an observer added twice under one name is called twice per post.
    m_entries.push_back({observer, std::move(name), std::make_shared<Handler>(std::move(handler))});
}

void NSNotificationCenter::removeObserver(const void* observer)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) { return e.observer == observer; });
}

void NSNotificationCenter::postNotificationName(const std::string& name, std::shared_ptr<NSObject> object)
{
    // Handlers are collected under the lock but called after it is released, so one may add,
    // remove or post itself without deadlocking on m_mutex.
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        std::lock_guard lock(m_mutex);
        for (auto& e : m_entries)
            if (e.name == name)
                handlers.push_back(e.handler);
    }
    NSNotification notification{name, std::move(object)};
    for (auto& h : handlers)
        (*h)(notification);
}
