#pragma once
// The playback core shared by every haptic engine, whatever its output: the
// players' state, the schedule of their events against the monotonic clock,
// and the thread that hands changes to the output and runs the engine's
// completion and reset handlers. CHHapticEngine and the players are thin
// handles on it; an output only turns changes into something felt.
//
// Guarantees:
// - State is guarded by one mutex; the output and the handlers are called
//   without it, from the playback thread only, in the order the changes and
//   handlers were queued, so they may call back into the engine.
// - The thread sleeps on a condition variable until the next change is due
//   or something is queued; it never spins.
// - After `shutdown` every event being felt ends, queued handlers still run
//   once, and the thread exits. `shutdown` joins the thread, or detaches it
//   when called on the thread itself (a handler released the engine).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "CHHapticPattern.h"
#include "HapticOutput.h"
#include "NSError.h"

class HapticPlayback {
public:
    using Clock = std::chrono::steady_clock;
    using CompletionHandler = std::function<void(std::optional<NSError>)>;

    static std::shared_ptr<HapticPlayback> make(std::shared_ptr<HapticOutput> output);
    ~HapticPlayback();
    void shutdown();

    // Engine.
    void setHapticsOnly(bool hapticsOnly);
    bool hapticsOnly() const;
    void setResetHandler(std::function<void()> handler);
    bool start(NSError* error);
    void stop(CompletionHandler completion);
    bool isRunning() const;
    void reset();

    // Players.
    std::optional<std::uint64_t> addPlayer(const std::shared_ptr<CHHapticPattern>& pattern, NSError* error);
    void releasePlayer(std::uint64_t id);
    bool startPlayer(std::uint64_t id, double time, NSError* error);
    bool cancelPlayer(std::uint64_t id, NSError* error);
    bool pausePlayer(std::uint64_t id, NSError* error);
    bool resumePlayer(std::uint64_t id, NSError* error);
    void setLoopEnabled(std::uint64_t id, bool enabled);
    bool loopEnabled(std::uint64_t id) const;

private:
    struct Edge {
        double time;           // seconds from the start of an iteration
        bool start;            // start or end of the event
        std::uint32_t event;   // index into the pattern's events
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
        std::uint64_t instance;
    };
    struct Player {
        enum class State { Idle, Playing, Paused, Ended };
        std::shared_ptr<CHHapticPattern> pattern;
        std::vector<EventInfo> events;
        std::vector<Edge> edges;
        double period = 0;     // one loop iteration, seconds
        bool loop = false;
        bool released = false;
        State state = State::Idle;
        Clock::time_point origin; // when the current iteration's time 0 is
        std::size_t next = 0;     // next edge of the current iteration
        double pausedAt = 0;      // iteration time where playback holds
        std::vector<Active> active;
        std::vector<std::uint32_t> heldEvents; // felt when paused, felt again on resume
    };
    using Item = std::variant<HapticChange, std::function<void()>>;

    explicit HapticPlayback(std::shared_ptr<HapticOutput> output);
    static void run(std::shared_ptr<HapticPlayback> self);

    Player* find(std::uint64_t id);
    const Player* find(std::uint64_t id) const;
    bool playerUsable(std::uint64_t id, Player*& player, NSError* error);
    HapticChange change(HapticChange::Kind kind, const EventInfo& info, std::uint64_t instance,
                        Clock::time_point time, double duration) const;
    void startEvent(Player& player, std::uint32_t event, Clock::time_point time, double duration);
    void endActive(Player& player, Clock::time_point time);
    void endAllPlayers(Clock::time_point time);
    std::optional<Clock::time_point> nextDue(const Player& player) const;
    bool processDue(Clock::time_point now);
    void finishIteration(Player& player, Clock::time_point now);
    void queue(Item item);

    const std::shared_ptr<HapticOutput> m_output;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    bool m_running = false;
    bool m_hapticsOnly = false;
    bool m_shutdown = false;
    std::function<void()> m_resetHandler;
    std::uint64_t m_nextPlayerId = 1;
    std::unordered_map<std::uint64_t, Player> m_players;
    std::deque<Item> m_queue;
};
