#pragma once
// Test helper: records the controller layer's connect and disconnect
// notifications (object, thread) and waits for them. Thread-safe; removes
// its observers when destroyed. A delivery may still be under way then, so
// what it records lives in a state the handlers share.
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
        center.addObserver(this, GCControllerDidConnectNotification, [s = m_state](const NSNotification& n) { s->record(true, n); });
        center.addObserver(this, GCControllerDidDisconnectNotification, [s = m_state](const NSNotification& n) { s->record(false, n); });
    }
    ~ControllerWatcher() { NSNotificationCenter::defaultCenter().removeObserver(this); }

    std::vector<Seen> seen() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->seen;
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
    struct State {
        void record(bool connected, const NSNotification& n)
        {
            {
                std::lock_guard lock(mutex);
                seen.push_back({connected, std::dynamic_pointer_cast<GCController>(n.object), std::this_thread::get_id()});
            }
            cv.notify_all();
        }
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<Seen> seen;
    };
    bool waitFor(const std::function<bool(const Seen&)>& match, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->cv.wait_for(lock, timeout, [&] {
            for (auto& s : m_state->seen)
                if (match(s))
                    return true;
            return false;
        });
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace testsupport
