#pragma once
// A haptic engine: plays patterns through players as serial work of its own
// (a strand on the shared dispatch pool, so an idle engine costs no thread)
// and hands what is felt to a HapticOutput.
//
// Guarantees:
// - One engine, one playback strand, one output, one clock. The strand runs
//   when a timer on the engine's clock says the next change is due (never
//   spins) and calls the output one change at a time, in time order.
// - A new engine is stopped; players start only on a running engine. Stopping
//   ends every player (events being felt end) and the engine plays nothing
//   until started again. `startAndReturnError` on a running engine succeeds
//   and changes nothing.
// - When the output reports its device gone (a controller unplugged), the
//   engine stops as `stopWithCompletionHandler` would and calls the stopped
//   handler with the output's reason; a later `startAndReturnError` runs it
//   again.
// - The stop completion and the reset and stopped handlers run on the
//   engine's playback strand (a worker thread of the pool), never inside the
//   call that caused them, after the changes that came before them have
//   reached the output. They may call back into the engine and its players,
//   and release it.
// - Releasing the engine ends playback (events being felt end); its players
//   then fail with EngineReleased. Released off the pool, the ends have
//   reached the output when the release returns; released on it (from a
//   handler or a method queue), they follow at once on the strand.
// - Every operation is thread-safe.
// - Failures: every failing operation answers false or null and fills the
//   error out-parameter when given. Tests provoke failures that cannot happen
//   for real through the engine's own HapticFaults.
#include <functional>
#include <memory>
#include <optional>

#include "CHHapticAdvancedPatternPlayer.h"
#include "CHHapticDeviceCapability.h"
#include "CHHapticEngineStoppedReason.h"
#include "CHHapticPattern.h"
#include "CHHapticPatternPlayer.h"
#include "HapticClock.h"
#include "HapticFaults.h"
#include "HapticOutput.h"
#include "NSError.h"
#include "NSObject.h"

class HapticPlayback;

// What an engine runs on besides its output; null members take the default
// (the monotonic clock, no faults armed).
struct HapticEngineOptions {
    std::shared_ptr<HapticClock> clock = nullptr;
    std::shared_ptr<HapticFaults> faults = nullptr;
};

class CHHapticEngine : public NSObject {
public:
    using CompletionHandler = std::function<void(std::optional<NSError>)>;
    using ResetHandler = std::function<void()>;
    using StoppedHandler = std::function<void(CHHapticEngineStoppedReason)>;

    // +capabilitiesForHardware: the device's description (HapticDevice); no engine needed.
    static CHHapticDeviceCapability capabilitiesForHardware();

    // -initAndReturnError: the device's own engine, felt through the device's
    // output (HapticDevice::output(), a trace on stderr by default), with the
    // device's engine options. Fails when the device describes no haptic
    // hardware, or through the options' faults.
    static std::shared_ptr<CHHapticEngine> initAndReturnError(NSError* error);

    // An engine felt through any output: the game-controller layer makes its
    // controllers' engines this way. Fails only through `options.faults`.
    static std::shared_ptr<CHHapticEngine> engineWithOutput(std::shared_ptr<HapticOutput> output,
                                                            NSError* error = nullptr,
                                                            HapticEngineOptions options = {});

    ~CHHapticEngine() override;

    // With YES, audio events of a pattern are skipped. Set once, after creation.
    void setPlaysHapticsOnly(bool hapticsOnly);
    bool playsHapticsOnly() const;

    // Called (on the playback strand) after the service has reset the engine:
    // every player has ended and the engine is stopped.
    void setResetHandler(ResetHandler handler);
    // Called (on the playback strand) when the engine stopped on its own:
    // every player has ended.
    void setStoppedHandler(StoppedHandler handler);

    // The failures armed for this engine, for tests.
    HapticFaults& faults() const;

    bool startAndReturnError(NSError* error);
    // Called once, on the playback strand, with an error or none.
    void stopWithCompletionHandler(CompletionHandler completion);
    bool isRunning() const;

    std::shared_ptr<CHHapticPatternPlayer> createPlayerWithPattern(const std::shared_ptr<CHHapticPattern>& pattern,
                                                                   NSError* error);
    std::shared_ptr<CHHapticAdvancedPatternPlayer>
    createAdvancedPlayerWithPattern(const std::shared_ptr<CHHapticPattern>& pattern, NSError* error);

    // What the service does when it resets the engine on its own (a media
    // server restart): end every player, stop the engine, then call the
    // reset handler. For tests and simulated devices.
    void simulateServiceReset();

private:
    CHHapticEngine(std::shared_ptr<HapticOutput> output, HapticEngineOptions options);
    std::shared_ptr<HapticPlayback> m_playback;
};
