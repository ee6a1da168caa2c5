#pragma once
// Test helper: records the controller layer's connect and disconnect
// notifications (object, thread) and waits for them. Thread-safe; removes
// its observers when destroyed.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GCController.h"
#include "NSNotificationCenter.h"

namespace testsupport {

class ControllerWatcher {
public:
    struct Seen {
        bool connected;
        std::shared_ptr<GCController> controller;
        std::thread::id thread;
    };

    ControllerWatcher()
    {
        auto& center = NSNotificationCenter::defaultCenter();
        center.addObserver(this, GCControllerDidConnectNotification, [this](const NSNotification& n) { record(true, n); });
        center.addObserver(this, GCControllerDidDisconnectNotification, [this](const NSNotification& n) { record(false, n); });
    }
    ~ControllerWatcher() { NSNotificationCenter::defaultCenter().removeObserver(this); }

    std::vector<Seen> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    // The controller of the first connect whose vendor name is `name`.
    std::shared_ptr<GCController> waitForConnect(const std::optional<std::string>& name,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::shared_ptr<GCController> found;
        waitFor([&](const Seen& s) {
            if (s.connected && s.controller && s.controller->vendorName() == name)
                found = s.controller;
            return found != nullptr;
        }, timeout);
        return found;
    }

    bool waitForDisconnect(const std::shared_ptr<GCController>& controller,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return waitFor([&](const Seen& s) { return !s.connected && s.controller == controller; }, timeout);
    }

private:
    void record(bool connected, const NSNotification& n)
    {
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back({connected, std::dynamic_pointer_cast<GCController>(n.object), std::this_thread::get_id()});
        }
        m_cv.notify_all();
    }
    bool waitFor(const std::function<bool(const Seen&)>& match, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] {
            for (auto& s : m_seen)
                if (match(s))
                    return true;
            return false;
        });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Seen> m_seen;
};

} // namespace testsupport
