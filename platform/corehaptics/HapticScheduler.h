#pragma once
// The timing of haptic playback, and nothing else: the players of one
// engine, the start and end edges of their patterns' events, what is felt
// after a given moment, and when the next change is due. It owns no thread,
// no lock and no clock: every operation is handed the current time `now`,
// and the changes it causes are appended to an output list for the caller to
// deliver. HapticPlayback drives it on a timer; tests and tools may drive it
// directly with any times they like.
//
// Guarantees:
// - Changes come out in time order, each stamped with the time it was due
//   (the scheduled time, not `now`), so a late `advance` still reports an
//   event's true start and end.
// - Every Start is followed, sooner or later, by the End of the same
//   `eventId`: on the event's end edge, or when its player is cancelled,
//   paused, restarted or ended with the others (`endAll`).
// - Ends come before starts due at the same moment, except an event's own
//   end, which follows its start (an event of length zero).
// - A looping player repeats every `duration()` of its pattern (at least
//   kMinimumLoopPeriod, so a pattern of length zero cannot spin its driver);
//   after a stall, whole iterations already in the past are skipped, never
//   replayed late in a burst.
// - Operations on a player that does not exist do nothing.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "CHHapticPattern.h"
#include "HapticOutput.h"

inline constexpr double kMinimumLoopPeriod = 0.01; // seconds
// What an event without the parameter is felt with.
inline constexpr float kDefaultHapticIntensity = 1.0f;
inline constexpr float kDefaultHapticSharpness = 0.5f;

class HapticScheduler {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Changes = std::vector<HapticChange>;
    enum class PlayerState { Idle, Playing, Paused, Ended };

    // With true, audio events are not started (an engine that plays haptics only).
    void setHapticsOnly(bool hapticsOnly) { m_hapticsOnly = hapticsOnly; }
    bool hapticsOnly() const { return m_hapticsOnly; }

    // A new, idle player of `pattern` (never null); its id is never reused.
    std::uint64_t addPlayer(std::shared_ptr<const CHHapticPattern> pattern);
    // A playing player plays on to its end and is then forgotten; any other goes now.
    void releasePlayer(std::uint64_t id);
    std::optional<PlayerState> state(std::uint64_t id) const;
    void setLoopEnabled(std::uint64_t id, bool enabled);
    bool loopEnabled(std::uint64_t id) const;

    // (Re)starts the pattern from its beginning at `at` (not before `now`);
    // what the player was feeling ends now.
    void start(std::uint64_t id, TimePoint at, TimePoint now, Changes& out);
    // Ends what is felt; a player that had started is Ended.
    void cancel(std::uint64_t id, TimePoint now, Changes& out);
    // A Playing player holds where it is: what is felt ends now. Otherwise nothing.
    void pause(std::uint64_t id, TimePoint now, Changes& out);
    // A Paused player goes on from where it held; the events it was feeling
    // start again for what was left of them. Otherwise nothing.
    void resume(std::uint64_t id, TimePoint now, Changes& out);
    // Every player ends (the engine stopped, reset or went away).
    void endAll(TimePoint now, Changes& out);

    // Every edge due at or before `now`, in time order.
    void advance(TimePoint now, Changes& out);
    // When the next edge is due; nothing while no player is playing.
    std::optional<TimePoint> nextWakeUp() const;
    // What is felt once `advance(t)` has run: the Start of every event being felt.
    Changes felt() const;

private:
    struct Edge {
        double time;         // seconds from the start of an iteration
        bool start;          // start or end of the event
        std::uint32_t event; // index into the player's events
    };
    struct EventInfo {
        const CHHapticEvent* event;
        double relativeTime;
        double playedDuration;
        float intensity;
        float sharpness;
        bool audio;
    };
    struct Active {
        std::uint32_t event;
        HapticChange start;
    };
    struct Player {
        std::shared_ptr<const CHHapticPattern> pattern;
        std::vector<EventInfo> events;
        std::vector<Edge> edges;
        double period = 0; // one loop iteration, seconds
        bool loop = false;
        bool released = false;
        PlayerState state = PlayerState::Idle;
        TimePoint origin;         // when the current iteration's time 0 is
        std::size_t next = 0;     // next edge of the current iteration
        double pausedAt = 0;      // iteration time where playback holds
        std::vector<Active> active;
        std::vector<std::uint32_t> heldEvents; // felt when paused, felt again on resume
    };

    Player* find(std::uint64_t id);
    const Player* find(std::uint64_t id) const;
    HapticChange change(HapticChange::Kind kind, const EventInfo& info, std::uint64_t instance, TimePoint time,
                        double duration) const;
    void startEvent(Player& player, std::uint32_t event, TimePoint time, double duration, Changes& out);
    void endActive(Player& player, TimePoint time, Changes& out);
    std::optional<TimePoint> nextDue(const Player& player) const;
    void finishIteration(Player& player, TimePoint now);
    void forgetReleased();

    bool m_hapticsOnly = false;
    std::uint64_t m_nextPlayerId = 1;
    std::unordered_map<std::uint64_t, Player> m_players;
};
