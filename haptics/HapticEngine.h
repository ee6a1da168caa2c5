#pragma once
// HapticEngine: the script's access to the device's own haptic hardware.
// Reports what the hardware supports, plays a pattern dictionary once or in
// a loop, pauses and resumes it, and stops playback with the engine.
//
// Guarantees:
// - Keeps one haptic engine for its whole life (made by the first play
//   request whose creation succeeds) and at most one current player; neither
//   is ever cleared. Both are touched only on the module's method queue
//   (GUARDED_BY(onQueue)), one call at a time, so no lock is taken.
// - Every play request cancels the current player first, starts the engine
//   (also when it runs), and settles its promise once: true once playback
//   has started, or "Unable to start player" with the error's description.
// - The stop completion runs on the haptics layer's thread; it settles the
//   promise there and touches no state.
// - Pause, resume and cancel failures are dropped; nothing is retried.
// - `invalidate` for a reload (the host's teardown, on the method queue)
//   cancels the current player, so a pattern or loop the script started ends
//   with its context instead of playing on into the reloaded one. At the
//   host's end nothing is stopped.
#include <memory>
#include <string>

#include "CHHapticAdvancedPatternPlayer.h"
#include "CHHapticEngine.h"
#include "JSONDocument.h"
#include "NSError.h"
#include "NativeModule.h"
#include "Promise.h"
#include "Value.h"

class HapticEngine : public host::NativeModule {
public:
    static constexpr const char* kUnableToStartPlayer = "Unable to start player";
    static constexpr const char* kUnableToStopEngine = "Unable to stop engine";

    static std::string moduleName() { return ""; }

    // Exported, in this order.
    void getDeviceCapabilities(host::Resolve resolve, host::Reject reject);
    void vibrateInLoop(host::JSONDocument pattern, host::Resolve resolve, host::Reject reject) REQUIRES(onQueue);
    void vibrate(host::JSONDocument pattern, host::Resolve resolve, host::Reject reject) REQUIRES(onQueue);
    void pauseVibration() REQUIRES(onQueue);
    void resumeVibration() REQUIRES(onQueue);
    void stopVibration(host::Resolve resolve, host::Reject reject) REQUIRES(onQueue);

    void invalidate() override;

    // The engine, started; null plus the service's error when creating or
    // starting it fails.
    std::shared_ptr<CHHapticEngine> startedEngine(NSError* error) REQUIRES(onQueue);
    // Cancels the current player, if any, ignoring the outcome.
    void cancelPlayer() REQUIRES(onQueue);
    // The one path behind vibrate (loop off) and vibrateInLoop (loop on).
    void playPattern(host::JSONDocument pattern, bool loop, const host::Resolve& resolve, const host::Reject& reject)
        REQUIRES(onQueue);

    // What the module holds, for tests.
    const std::shared_ptr<CHHapticEngine>& engine() const REQUIRES(onQueue) { return m_engine; }
    const std::shared_ptr<CHHapticAdvancedPatternPlayer>& player() const REQUIRES(onQueue) { return m_player; }

private:
    std::shared_ptr<CHHapticEngine> m_engine GUARDED_BY(onQueue);
    std::shared_ptr<CHHapticAdvancedPatternPlayer> m_player GUARDED_BY(onQueue);
};
