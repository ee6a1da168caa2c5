#pragma once
// GamepadVibration: the script's view of the current game controller. It
// sends "controllerDidConnect" / "controllerDidDisconnect", names the
// current controller, and loops a haptic pattern on its motors: a plain
// player restarted every pattern duration, when GamepadLoopSchedule says so,
// by one timer of the method queue on the queue's clock.
//
// Guarantees:
// - All of its state lives on its method queue (GUARDED_BY(onQueue)). The
//   controller layer's notifications are posted there and the loop timer
//   wakes there; nothing else touches the state, so it needs no lock. Releasing an engine (which
//   ends what it was playing) therefore happens on the method queue, never
//   on the controller layer's event thread or the main thread; only the
//   module's own release lets its engines go wherever that happens.
// - A stop or a new loop ends the running loop's schedule on the queue, so
//   a wake-up of the loop it ended restarts nothing.
// - A running loop keeps the engine it plays on. A different controller
//   becoming current does not end it: it goes on, on the controller it was
//   started on, until the next vibrateInLoop or stopVibration. The next
//   vibrateInLoop makes its engine for the current controller.
// - A disconnect takes away the engines made from that controller: the
//   current one's (with the controller itself, when it was current) and a
//   running loop's, whose next restart then fails and ends the loop.
// - stopVibration stops any running loop, also when there is no engine.
// - A pattern whose duration is not a positive finite number plays once.
// - Destruction stops no engine or player; it ends the observation and the
//   loop's timer.
// - `invalidate` (the host's teardown, on the method queue) ends the
//   observation and sets the listener count to 0; for a reload it also stops
//   the running loop, which the old script started. The controller layer
//   stays up.
// - In a module made for a reloaded script (NativeModule::madeForReload),
//   `startObserving` announces each controller connected at that moment
//   (the last one becomes current), as the layer does when it comes up at a
//   fresh launch, so the new script learns the controllers a fresh launch
//   would. A controller is announced once per connection, however its
//   notification and this overlap. Other modules keep to what the layer
//   announces.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Callback.h"
#include "GamepadLoopSchedule.h"
#include "HostClock.h"
#include "EventEmitter.h"
#include "JSONDocument.h"
#include "Promise.h"

class CHHapticEngine;
class CHHapticPatternPlayer;
class GCController;
struct NSNotification;

class GamepadVibration : public host::EventEmitter {
public:
    static std::string moduleName() { return ""; }

    GamepadVibration();
    explicit GamepadVibration(ObservationDisabled);
    ~GamepadVibration() override;

    std::vector<std::string> eventNames() const override;

    // Everything below runs on the method queue.

    // Exported to the script; also the host's start-of-observation hook.
    void startObserving() override REQUIRES(onQueue);
    void getCurrentlyConnectedGamepadName(host::Callback callback) REQUIRES(onQueue);
    void vibrateInLoop(const host::JSONDocument& pattern, host::Resolve resolve, host::Reject reject) REQUIRES(onQueue);
    void stopVibration(host::Resolve resolve, host::Reject reject) REQUIRES(onQueue);

    // True from a successful vibrateInLoop until its loop ends: stopped,
    // replaced, played once only, or its restart failed. For tests and
    // diagnostics; not exported.
    bool isLooping() const;

    // Notification handlers; the observers post them to the method queue.
    void controllerDidConnectWithNotification(const NSNotification& notification) REQUIRES(onQueue);
    void controllerDidDisconnectWithNotification(const NSNotification& notification) REQUIRES(onQueue);

    void invalidate() override;

private:
    // What a running loop holds: its player, and the engine and controller it
    // plays on, which may no longer be the current ones.
    struct Loop {
        std::shared_ptr<CHHapticPatternPlayer> player;
        std::shared_ptr<CHHapticEngine> engine;
        std::shared_ptr<GCController> controller;
    };

    std::shared_ptr<CHHapticEngine> prepareEngine() REQUIRES(onQueue);
    void stopLoop() REQUIRES(onQueue);
    void armLoopTimer() REQUIRES(onQueue);
    void tick() REQUIRES(onQueue);

    bool m_isObserversRegistered GUARDED_BY(onQueue) = false;
    // Connected controllers already announced while observing; a weak
    // pointer, so a gone controller is never mistaken for a new one.
    std::vector<std::weak_ptr<GCController>> m_announced GUARDED_BY(onQueue);
    std::shared_ptr<GCController> m_controller GUARDED_BY(onQueue);
    std::shared_ptr<CHHapticEngine> m_engine GUARDED_BY(onQueue); // made from m_controller
    std::shared_ptr<CHHapticPatternPlayer> m_player GUARDED_BY(onQueue);
    std::optional<Loop> m_loop GUARDED_BY(onQueue); // the running loop, if any; m_schedule runs while it does
    GamepadLoopSchedule m_schedule GUARDED_BY(onQueue);
    std::unique_ptr<HostClock::Timer> m_timer GUARDED_BY(onQueue); // on the method queue, made with the first loop
};
