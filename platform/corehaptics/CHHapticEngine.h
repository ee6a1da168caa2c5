#pragma once
// A haptic engine: plays patterns through players on a playback thread of
// its own and hands what is felt to a HapticOutput.
//
// Guarantees:
// - One engine, one playback thread, one output. The thread schedules every
//   player's events against the monotonic clock (it sleeps on a condition
//   variable until the next change is due, never spins) and calls the
//   output one change at a time, in time order.
// - A new engine is stopped; players start only on a running engine. Stopping
//   ends every player (events being felt end) and the engine plays nothing
//   until started again. `startAndReturnError` on a running engine succeeds
//   and changes nothing.
// - The stop completion and the reset handler run on the engine's playback
//   thread, never inside the call that caused them, after the changes that
//   came before them have reached the output. They may call back into the
//   engine and its players.
// - Releasing the engine ends playback (events being felt end) and stops its
//   thread; its players then fail with EngineReleased.
// - Every operation is thread-safe.
// - Failures: every failing operation answers false or null and fills the
//   error out-parameter when given. Tests provoke failures that cannot happen
//   for real through HapticFaults.
#include <functional>
#include <memory>
#include <optional>

#include "CHHapticAdvancedPatternPlayer.h"
#include "CHHapticDeviceCapability.h"
#include "CHHapticPattern.h"
#include "CHHapticPatternPlayer.h"
#include "HapticOutput.h"
#include "NSError.h"
#include "NSObject.h"

class HapticPlayback;

class CHHapticEngine : public NSObject {
public:
    using CompletionHandler = std::function<void(std::optional<NSError>)>;
    using ResetHandler = std::function<void()>;

    // +capabilitiesForHardware: the device's description (HapticDevice); no engine needed.
    static CHHapticDeviceCapability capabilitiesForHardware();

    // -initAndReturnError: the device's own engine, felt through the device's
    // output (HapticDevice::output(), a trace on stderr by default). Fails when
    // the device describes no haptic hardware, or through HapticFaults.
    static std::shared_ptr<CHHapticEngine> initAndReturnError(NSError* error);

    // An engine felt through any output: the game-controller layer makes its
    // controllers' engines this way. Fails only through HapticFaults.
    static std::shared_ptr<CHHapticEngine> engineWithOutput(std::shared_ptr<HapticOutput> output,
                                                            NSError* error = nullptr);

    ~CHHapticEngine() override;

    // With YES, audio events of a pattern are skipped. Set once, after creation.
    void setPlaysHapticsOnly(bool hapticsOnly);
    bool playsHapticsOnly() const;

    // Called (on the playback thread) after the service has reset the engine:
    // every player has ended and the engine is stopped.
    void setResetHandler(ResetHandler handler);

    bool startAndReturnError(NSError* error);
    // Called once, on the playback thread, with an error or none.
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
    explicit CHHapticEngine(std::shared_ptr<HapticOutput> output);
    std::shared_ptr<HapticPlayback> m_playback;
};
