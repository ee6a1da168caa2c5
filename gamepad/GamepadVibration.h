#pragma once
// GamepadVibration: the script's view of the current game controller. It
// sends "controllerDidConnect" / "controllerDidDisconnect", names the
// current controller, and loops a haptic pattern on its motors: a plain
// player restarted by a repeating main-thread timer every pattern duration.
//
// Guarantees:
// - Its state (observer registration, controller, engine, player, timer and
//   the latest loop's record) is touched from the method queue, the
//   notification thread and the main queue, always under one lock. No
//   platform callback into the module can arrive while the lock is held by
//   the same thread; events are sent and promises settled outside it.
// - A loop stopped or replaced before its main-queue step has run never gets
//   a timer, and a tick under way when a loop is stopped restarts nothing.
// - stopVibration stops any running loop, also after a disconnect.
// - A pattern whose duration is not a positive finite number plays once.
// - Only the current controller's disconnect clears the controller and its
//   engine; a different controller becoming current drops the engine made
//   from the earlier one.
// - Destruction stops no engine, player or timer; it ends the observation.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Callback.h"
#include "EventEmitter.h"
#include "Promise.h"

class CHHapticEngine;
class CHHapticPatternPlayer;
class GCController;
class NSTimer;
struct NSNotification;
struct GamepadLoop;

class GamepadVibration : public host::EventEmitter {
public:
    static std::string moduleName() { return ""; }
    static bool requiresMainQueueSetup() { return true; }

    GamepadVibration();
    explicit GamepadVibration(ObservationDisabled);
    ~GamepadVibration() override;

    std::vector<std::string> supportedEvents() const override;

    // Exported to the script; also the host's start-of-observation hook.
    void startObserving() override;
    void getCurrentlyConnectedGamepadName(host::Callback callback);
    void vibrateInLoop(const host::Value& pattern, host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject);
    void stopVibration(host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject);

    // True from a successful vibrateInLoop until its loop ends: stopped,
    // replaced, played once only, or its restart failed. For tests and
    // diagnostics; not exported.
    bool isLooping();

    // Notification handlers.
    void controllerDidConnectWithNotification(const NSNotification& notification);
    void controllerDidDisconnectWithNotification(const NSNotification& notification);

private:
    // Both need m_mutex held.
    std::shared_ptr<CHHapticEngine> prepareEngine();
    void stopLoop();

    // 7. of vibrateInLoop, on the main queue.
    static void scheduleLoopTimer(const std::shared_ptr<GamepadLoop>& loop);
    static void tick(const std::shared_ptr<GamepadLoop>& loop, NSTimer& timer);

    std::mutex m_mutex;
    bool m_isObserversRegistered = false;
    std::shared_ptr<GCController> m_controller;
    std::shared_ptr<CHHapticEngine> m_engine;
    std::shared_ptr<CHHapticPatternPlayer> m_player;
    std::shared_ptr<NSTimer> m_timer;
    std::shared_ptr<GamepadLoop> m_loop; // the latest loop, whatever its state
};
