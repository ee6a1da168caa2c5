#pragma once
// Plays one pattern on the engine that made it.
//
// Guarantees:
// - Every operation is thread-safe and returns at once; the playback itself
//   happens on the engine's playback strand, which hands each change of what
//   is felt to the engine's output, in time order.
// - `startAtTime` starts (or restarts, from the beginning) the pattern after
//   `time` seconds; 0 or less means at once. It fails when the engine is
//   not running or no longer exists.
// - `cancelAndReturnError` ends playback at once: events being felt end.
//   Cancelling a player that is not playing succeeds and does nothing.
// - A player ends by itself after the pattern's last event, and when its
//   engine stops or is released. Releasing a playing player does not cancel
//   it: the pattern plays on until it ends or the engine stops.
#include <cstdint>
#include <memory>

#include "NSError.h"
#include "NSObject.h"

class HapticPlayback;

class CHHapticPatternPlayer : public NSObject {
public:
    ~CHHapticPatternPlayer() override;

    bool startAtTime(double time, NSError* error);
    bool cancelAndReturnError(NSError* error);

    // Made by CHHapticEngine only.
    CHHapticPatternPlayer(std::weak_ptr<HapticPlayback> playback, std::uint64_t id);

protected:
    std::weak_ptr<HapticPlayback> m_playback;
    std::uint64_t m_id;
};
