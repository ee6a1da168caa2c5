#pragma once
// An SDL virtual gamepad, for tests and benchmarks: attaching it is a real
// hotplug the layer sees like any controller's, and its rumble callback keeps
// a record of every motor level SDL sends it, with the time it arrived.
//
// - Construction brings up the layer's SDL service, then attaches; the
//   destructor detaches if `detach` has not been called.
// - The record may be read, and waited on, from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VirtualGamepad {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        std::optional<std::string> name = std::string("Virtual Gamepad"); // nullopt: a device without a name
        bool rumble = true;                                                // false: no motors
    };
    struct RumbleSample {
        Clock::time_point time;
        std::uint16_t low;
        std::uint16_t high;
    };

    explicit VirtualGamepad(Options options);
    ~VirtualGamepad();
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;

    bool attached() const { return m_instanceId >= 0; }
    void detach();

    std::vector<RumbleSample> rumbleRecord() const;
    // Waits until `done(record)` holds or `timeout` passes; answers done().
    bool waitForRumble(const std::function<bool(const std::vector<RumbleSample>&)>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Record {
        mutable std::mutex mutex;
        mutable std::condition_variable cv;
        std::vector<RumbleSample> samples;
    };
    static int rumble(void* userdata, std::uint16_t low, std::uint16_t high);

    std::string m_name;
    std::unique_ptr<Record> m_record;
    int m_instanceId = -1;
};
