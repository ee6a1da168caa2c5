#pragma once
// The controller backend over SDL2: one event thread of its own owns SDL's
// joystick and game-controller subsystems, sees controllers come and go, and
// keeps their rumble motors running.
//
// Guarantees:
// - The event thread is an Asio io_context with one thread. SDL is opened
//   (SDLLibrary.h: the program does not link it), started, polled, and
//   controllers opened and closed there; `perform` runs any other task there
//   too, in the order given.
// - Rumble is the one SDL call made elsewhere: a device sends its levels from
//   the caller's thread, under a lock of its own that keeps the handle open,
//   with SDL's joystick lock (taken by SDL inside the call) guarding SDL's
//   state. So a change is felt without waiting for the event thread.
// - The thread sleeps between polls (kPollInterval); it never spins.
// - Connect and disconnect notifications are posted from the event thread,
//   with no lock of the service held. Observers must not block there for
//   long (post the work elsewhere): polling and lease renewal wait meanwhile.
// - A controller that leaves is forgotten at once: its SDL handle is closed
//   and the service keeps no reference to it or its device.
// - Each connection gets the next number (GCController::number), from 1,
//   unless it was numbered beforehand (`expectConnection`); numbers are never
//   reused.
// - Rumble levels set through a device are held until changed: SDL's rumble
//   lapses after the duration given with it, so the thread renews a short
//   lease (kRumbleLease) every kLeaseRenewal while a motor runs. If the
//   process stalls, the controller falls silent within one lease.
// - The service lives as long as the process.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ControllerBackend.h"

class HapticOutput;

class ControllerServiceSDL final : public ControllerBackend {
public:
    static constexpr std::chrono::milliseconds kPollInterval{8};
    static constexpr std::chrono::milliseconds kRumbleLease{250};
    static constexpr std::chrono::milliseconds kLeaseRenewal{100};

    static ControllerServiceSDL& shared();

    // Starts the thread and waits until SDL is ready; later calls return at
    // once. Answers false when SDL could not start (no controller ever
    // connects then).
    bool start() override;
    std::string startFailure() const override;
    std::vector<std::shared_ptr<GCController>> controllers() const override;

    // Starts the service if need be, then runs `task` on the event thread
    // (never inside `perform` itself), in the order given: a test bench
    // attaches and detaches SDL virtual devices there, so the layer sees them
    // arrive like any hotplug. Answers false, and drops the task, when SDL
    // could not start.
    bool perform(std::function<void()> task);

    // Event thread only (inside `perform`). Numbers the coming connection of
    // the SDL device `instanceId`, attached and not yet seen, and answers the
    // number; the controller it becomes carries it and hands `felt` (may be
    // null) every change felt on its motors. So a test bench can give its
    // pad's id before the layer sees the pad. A device that leaves unseen
    // is forgotten.
    int expectConnection(int instanceId, std::shared_ptr<HapticOutput> felt);

    // Event thread only (inside `perform`). Takes SDL's waiting events now
    // rather than at the next poll: a device a test bench has just detached
    // is gone from controllers(), its disconnection posted, when the task
    // returns.
    void takeEventsNow() { pollEvents(); }

    class Device;

private:
    struct EventLoop;

    ControllerServiceSDL();
    ~ControllerServiceSDL() override;
    void startSDL();
    void poll();
    void pollEvents();
    void addDevice(int deviceIndex);
    void removeDevice(int instanceId);

    mutable std::mutex m_mutex;
    bool m_started = false;
    bool m_ready = false;
    bool m_failed = false;
    std::string m_failure; // set when SDL failed to start
    std::vector<std::shared_ptr<GCController>> m_controllers;
    std::unique_ptr<EventLoop> m_loop;
};
