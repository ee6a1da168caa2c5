#pragma once
// Where GCController's controllers come from: a backend finds controllers,
// makes a GCController for each (with the ControllerDevice its haptics
// drive), and posts GCControllerDidConnectNotification /
// GCControllerDidDisconnectNotification for them. Everything about timing
// (when motors change, leases, looping) stays above the backends, in
// RumbleOutput and the engines; a backend only holds motors at levels.
//
// Backends:
// - ControllerServiceSDL: SDL2's game-controller subsystem on a thread of its own.
// - NoControllerBackend: no controllers ever; says so once in the service log.
//
// The process's backend is picked once, at first use (shared()): the launch
// setting BRIVANA_CONTROLLERS=none picks NoControllerBackend; otherwise SDL,
// and NoControllerBackend when SDL's game-controller subsystem cannot start,
// so the app runs on without controllers.
#include <memory>
#include <string>
#include <vector>

class GCController;

inline constexpr const char* kControllersLaunchSetting = "BRIVANA_CONTROLLERS";

class ControllerBackend {
public:
    virtual ~ControllerBackend() = default;

    // Required. Brings the backend up and waits until it is ready; later
    // calls return at once with the same answer. False: it cannot run, and no
    // controller will ever connect through it.
    virtual bool start() = 0;

    // Required. The controllers connected now, in the order they connected.
    // Thread-safe; empty before start().
    virtual std::vector<std::shared_ptr<GCController>> controllers() const = 0;

    // Optional. Why start() answered false, for the log line that says so.
    virtual std::string startFailure() const { return {}; }

    // The process's backend, started.
    static ControllerBackend& shared();

    // The choice shared() makes, given the launch setting (null when unset)
    // and the backend preferred otherwise: `preferred` when it starts, else a
    // started NoControllerBackend.
    static std::shared_ptr<ControllerBackend> choose(const char* setting, std::shared_ptr<ControllerBackend> preferred);
};
