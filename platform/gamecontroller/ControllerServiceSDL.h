#pragma once
// The GameController layer's backend over SDL2: one thread of its own owns
// SDL's joystick and game-controller subsystems, sees controllers come and
// go, and drives their rumble motors.
//
// Guarantees:
// - SDL is started, polled, and controllers opened and closed on the service
//   thread. Rumble is the one call made elsewhere: a device sends its levels
//   from the caller's thread, under a lock of its own that keeps the handle
//   open, with SDL's joystick lock (taken by SDL inside the call) guarding
//   SDL's state. So a change is felt without waiting for the service thread.
//   Tests attach virtual gamepads from their own threads under the same SDL
//   lock.
// - The thread sleeps between polls (kPollInterval); it never spins.
// - Connect and disconnect notifications are posted from the service thread,
//   with no lock of the service held, so observers may call back into the
//   layer.
// - Rumble levels set through a device are held until changed: SDL's rumble
//   lapses after the duration given with it, so the thread renews a short
//   lease (kRumbleLease) every kLeaseRenewal while a motor runs. If the
//   process stalls, the controller falls silent within one lease.
// - The service lives as long as the process.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class GCController;

class ControllerServiceSDL {
public:
    static constexpr std::chrono::milliseconds kPollInterval{8};
    static constexpr std::chrono::milliseconds kRumbleLease{250};
    static constexpr std::chrono::milliseconds kLeaseRenewal{100};

    static ControllerServiceSDL& shared();

    // Starts the thread and waits until SDL is ready; later calls return at
    // once. Answers false when SDL could not start (no controller ever
    // connects then).
    bool start();

    std::vector<std::shared_ptr<GCController>> controllers() const;

    // Runs `task` on the service thread before its next poll (within one
    // kPollInterval), where a test bench attaches and detaches SDL virtual
    // devices, so the layer sees them arrive like any hotplug. Answers false,
    // and drops the task, when SDL could not start.
    bool perform(std::function<void()> task);

    class Device;

private:
    ControllerServiceSDL() = default;
    void run();
    void pollEvents();
    void addDevice(int deviceIndex);
    void removeDevice(int instanceId);
    void renewLeases();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_started = false;
    bool m_ready = false;
    bool m_failed = false;
    std::vector<std::shared_ptr<GCController>> m_controllers;
    std::vector<std::function<void()>> m_tasks; // for the service thread
    std::thread m_thread;

    // Service thread only.
    struct Entry {
        int instanceId;
        std::shared_ptr<Device> device;
        std::shared_ptr<GCController> controller;
    };
    std::vector<Entry> m_entries;
};
