#pragma once
// What a controller's two rumble motors were told, in order, each level with
// the time it arrived: the record a test bench reads back to check that a
// loop was felt and that it went silent.
//
// Thread-safe: written from whichever thread drives the motors (SDL calls a
// virtual device's rumble on the sender's thread), read from any.
#include <chrono>
#include <mutex>
#include <vector>

class MotorRecorder {
public:
    using Clock = std::chrono::steady_clock;
    struct Sample {
        Clock::time_point time;
        float low;  // low-frequency (heavy) motor, 0...1
        float high; // high-frequency (light) motor, 0...1
    };

    void record(float low, float high, Clock::time_point time = Clock::now())
    {
        std::lock_guard lock(m_mutex);
        m_samples.push_back({time, low, high});
    }

    std::vector<Sample> samples() const
    {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Sample> m_samples;
};
