#pragma once
// A HapticOutput that keeps every change it gets, for tests: they read what
// was felt, and end-to-end tests on the real clock wait (with a deadline, on
// a condition variable) until a change they expect has arrived. It can also
// play a device that goes away. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "HapticOutput.h"

class HapticRecordingOutput : public HapticOutput {
public:
    void apply(const HapticChange& change) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_changes.push_back(change);
        }
        m_cv.notify_all();
    }

    std::optional<CHHapticEngineStoppedReason> deviceGone() const override
    {
        std::lock_guard lock(m_mutex);
        return m_gone;
    }
    // From the next change on, the device is gone for this reason (or back, with nothing).
    void setDeviceGone(std::optional<CHHapticEngineStoppedReason> reason)
    {
        std::lock_guard lock(m_mutex);
        m_gone = reason;
    }

    std::vector<HapticChange> changes() const
    {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_changes.clear();
    }

    // Waits until `done(changes)` holds or `timeout` passes; answers done().
    bool waitFor(const std::function<bool(const std::vector<HapticChange>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return done(m_changes); });
    }

    // Waits until at least `count` changes have arrived.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return waitFor([count](const auto& c) { return c.size() >= count; }, timeout);
    }

    // Waits until no change has arrived for `quiet`; answers false when that
    // has not happened within `timeout` (something keeps playing).
    bool waitUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(m_mutex);
        for (;;) {
            auto until = std::chrono::steady_clock::now() + quiet;
            if (until > deadline)
                return false;
            std::size_t count = m_changes.size();
            if (!m_cv.wait_until(lock, until, [&] { return m_changes.size() != count; }))
                return true;
        }
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<HapticChange> m_changes;
    std::optional<CHHapticEngineStoppedReason> m_gone;
};
