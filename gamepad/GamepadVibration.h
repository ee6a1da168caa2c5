#pragma once
// GamepadVibration: the script's view of the current game controller. It
// sends "controllerDidConnect" / "controllerDidDisconnect", names the
// current controller, and loops a haptic pattern on its motors: a plain
// player restarted by a repeating main-thread timer every pattern duration.
//
// Guarantees:
// - All of its state lives on its method queue. The controller layer's
//   notifications and the loop timer's ticks are posted there; nothing else
//   touches the state, so it needs no lock. Releasing an engine (which joins
//   its playback thread) therefore happens on the method queue, never on the
//   controller layer's event thread or the main thread; only the module's
//   own release lets its engines go wherever that happens.
// - Each loop has a generation number. A tick carries the generation of its
//   loop and restarts nothing once a newer stop or loop has come.
// - A running loop keeps the engine it plays on. A different controller
//   becoming current does not end it: it goes on, on the controller it was
//   started on, until the next vibrateInLoop or stopVibration. The next
//   vibrateInLoop makes its engine for the current controller.
// - A disconnect takes away the engines made from that controller: the
//   current one's (with the controller itself, when it was current) and a
//   running loop's, whose restarts then fail, so its timer ends itself.
// - stopVibration stops any running loop, also when there is no engine.
// - A pattern whose duration is not a positive finite number plays once.
// - Destruction stops no engine or player; it ends the observation, and a
//   timer left behind ends at its next firing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Callback.h"
#include "EventEmitter.h"
#include "JSONDocument.h"
#include "Promise.h"

class CHHapticEngine;
class CHHapticPatternPlayer;
class GCController;
class NSTimer;
struct NSNotification;

class GamepadVibration : public host::EventEmitter {
public:
    static std::string moduleName() { return ""; }
    static bool requiresMainQueueSetup() { return true; }

    GamepadVibration();
    explicit GamepadVibration(ObservationDisabled);
    ~GamepadVibration() override;

    std::vector<std::string> supportedEvents() const override;

    // Everything below runs on the method queue.

    // Exported to the script; also the host's start-of-observation hook.
    void startObserving() override;
    void getCurrentlyConnectedGamepadName(host::Callback callback);
    void vibrateInLoop(const host::JSONDocument& pattern, host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject);
    void stopVibration(host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject);

    // True from a successful vibrateInLoop until its loop ends: stopped,
    // replaced, played once only, or its restart failed. For tests and
    // diagnostics; not exported.
    bool isLooping() const;

    // Notification handlers; the observers post them to the method queue.
    void controllerDidConnectWithNotification(const NSNotification& notification);
    void controllerDidDisconnectWithNotification(const NSNotification& notification);

private:
    // What a running loop holds: its player, and the engine and controller it
    // plays on, which may no longer be the current ones.
    struct Loop {
        std::uint64_t generation;
        std::shared_ptr<CHHapticPatternPlayer> player;
        std::shared_ptr<CHHapticEngine> engine;
        std::shared_ptr<GCController> controller;
    };

    std::shared_ptr<CHHapticEngine> prepareEngine();
    void stopLoop();
    void scheduleLoopTimer(double interval);
    void tick(std::uint64_t generation);
    void checkOnQueue() const;

    bool m_isObserversRegistered = false;
    std::shared_ptr<GCController> m_controller;
    std::shared_ptr<CHHapticEngine> m_engine; // made from m_controller
    std::shared_ptr<CHHapticPatternPlayer> m_player;
    std::shared_ptr<NSTimer> m_timer;
    std::optional<Loop> m_loop;      // the running loop, if any
    std::uint64_t m_generation = 0; // of the latest stop or loop
};
