#include "HapticPlayback.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <string_view>

#include "CHHapticErrors.h"
#include "HapticFaults.h"

namespace {

// A failure armed through the seam, handed back as the operation's error.
bool injectedFailure(HapticOperation operation, NSError* error)
{
    if (auto fault = HapticFaults::take(operation)) {
        setError(error, *fault);
        return true;
    }
    return false;
}

using Clock = HapticPlayback::Clock;

// A loop iteration never lasts less than this, so a pattern of zero length
// cannot make the playback thread spin.
constexpr double kMinimumLoopPeriod = 0.01;
constexpr float kDefaultIntensity = 1.0f;
constexpr float kDefaultSharpness = 0.5f;

std::atomic<std::uint64_t> g_nextInstance{1};

Clock::duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Ends before starts at the same instant, except an event's own end, which
// follows its start (an event of zero length).
int edgeGroup(bool start, double time, double eventStart)
{
    if (start)
        return 1;
    return time > eventStart ? 0 : 2;
}

} // namespace

std::shared_ptr<HapticPlayback> HapticPlayback::make(std::shared_ptr<HapticOutput> output)
{
    std::shared_ptr<HapticPlayback> playback(new HapticPlayback(std::move(output)));
    playback->m_thread = std::thread(&HapticPlayback::run, playback);
    return playback;
}

HapticPlayback::HapticPlayback(std::shared_ptr<HapticOutput> output) : m_output(std::move(output)) {}

HapticPlayback::~HapticPlayback()
{
    // shutdown() has joined or detached the thread; this is the last guard.
    if (m_thread.joinable())
        m_thread.detach();
}

void HapticPlayback::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown)
            return;
        m_shutdown = true;
        m_cv.notify_all();
    }
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach(); // the thread holds its own reference and exits after the current item
    else if (m_thread.joinable())
        m_thread.join();
}

// Callers notify the thread while they still hold the lock: once they let
// go, a handler on the thread may release the engine, and this object with it.
void HapticPlayback::queue(Item item)
{
    m_queue.push_back(std::move(item));
}

void HapticPlayback::run(std::shared_ptr<HapticPlayback> self)
{
    HapticPlayback& p = *self;
    std::unique_lock lock(p.m_mutex);
    bool endedForShutdown = false;
    for (;;) {
        if (!p.m_queue.empty()) {
            Item item = std::move(p.m_queue.front());
            p.m_queue.pop_front();
            lock.unlock();
            if (auto* c = std::get_if<HapticChange>(&item))
                p.m_output->apply(*c);
            else
                std::get<std::function<void()>>(item)();
            // Released without the lock: a handler may hold the last
            // reference to the engine, whose release calls shutdown().
            item = HapticChange{};
            lock.lock();
            continue;
        }
        if (p.m_shutdown) {
            if (endedForShutdown)
                break;
            endedForShutdown = true;
            p.m_running = false;
            p.endAllPlayers(Clock::now());
            continue;
        }
        if (p.processDue(Clock::now()))
            continue;
        std::optional<Clock::time_point> next;
        for (auto& [id, player] : p.m_players) {
            auto due = p.nextDue(player);
            if (due && (!next || *due < *next))
                next = due;
        }
        if (next)
            p.m_cv.wait_until(lock, *next);
        else
            p.m_cv.wait(lock);
    }
    lock.unlock();
}

// --- Engine ---------------------------------------------------------------

void HapticPlayback::setHapticsOnly(bool hapticsOnly)
{
    std::lock_guard lock(m_mutex);
    m_hapticsOnly = hapticsOnly;
}

bool HapticPlayback::hapticsOnly() const
{
    std::lock_guard lock(m_mutex);
    return m_hapticsOnly;
}

void HapticPlayback::setResetHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_resetHandler = std::move(handler);
}

bool HapticPlayback::start(NSError* error)
{
    if (injectedFailure(HapticOperation::EngineStart, error))
        return false;
    std::lock_guard lock(m_mutex);
    m_running = true;
    return true;
}

void HapticPlayback::stop(CompletionHandler completion)
{
    auto fault = HapticFaults::take(HapticOperation::EngineStop);
    {
        std::lock_guard lock(m_mutex);
        if (!fault) {
            m_running = false;
            endAllPlayers(Clock::now());
        }
        if (completion)
            queue([completion = std::move(completion), fault]() { completion(fault); });
        m_cv.notify_all();
    }
}

bool HapticPlayback::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void HapticPlayback::reset()
{
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        endAllPlayers(Clock::now());
        if (m_resetHandler)
            queue([handler = m_resetHandler] { handler(); });
        m_cv.notify_all();
    }
}

// --- Players --------------------------------------------------------------

std::optional<std::uint64_t> HapticPlayback::addPlayer(const std::shared_ptr<CHHapticPattern>& pattern, NSError* error)
{
    if (!pattern) {
        setError(error, makeHapticError(CHHapticErrorCode::OperationNotPermitted, "A player needs a pattern"));
        return std::nullopt;
    }
    if (injectedFailure(HapticOperation::PlayerCreation, error))
        return std::nullopt;
    Player player;
    player.pattern = pattern;
    const auto& events = pattern->events();
    player.events.reserve(events.size());
    player.edges.reserve(events.size() * 2);
    for (std::uint32_t i = 0; i < events.size(); ++i) {
        const CHHapticEvent& e = events[i];
        EventInfo info{&e, e.relativeTime(), CHHapticPattern::playedDuration(e), kDefaultIntensity, kDefaultSharpness,
                       e.type() == kCHHapticEventTypeAudioContinuous};
        for (const auto& parameter : e.eventParameters()) {
            if (parameter.parameterID() == kCHHapticEventParameterIDHapticIntensity)
                info.intensity = parameter.value();
            else if (parameter.parameterID() == kCHHapticEventParameterIDHapticSharpness)
                info.sharpness = parameter.value();
        }
        player.events.push_back(info);
        player.edges.push_back({info.relativeTime, true, i});
        player.edges.push_back({info.relativeTime + info.playedDuration, false, i});
    }
    std::sort(player.edges.begin(), player.edges.end(), [&](const Edge& a, const Edge& b) {
        if (a.time != b.time)
            return a.time < b.time;
        int ga = edgeGroup(a.start, a.time, player.events[a.event].relativeTime);
        int gb = edgeGroup(b.start, b.time, player.events[b.event].relativeTime);
        if (ga != gb)
            return ga < gb;
        return a.event < b.event;
    });
    player.period = std::max(pattern->duration(), kMinimumLoopPeriod);

    std::lock_guard lock(m_mutex);
    if (m_shutdown) {
        setError(error, makeHapticError(CHHapticErrorCode::EngineReleased, "The haptic engine no longer exists"));
        return std::nullopt;
    }
    std::uint64_t id = m_nextPlayerId++;
    m_players.emplace(id, std::move(player));
    return id;
}

void HapticPlayback::releasePlayer(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_players.find(id);
    if (it == m_players.end())
        return;
    // A playing pattern plays on to its end; one that cannot go on any more goes now.
    if (it->second.state == Player::State::Playing)
        it->second.released = true;
    else
        m_players.erase(it);
}

HapticPlayback::Player* HapticPlayback::find(std::uint64_t id)
{
    auto it = m_players.find(id);
    return it == m_players.end() ? nullptr : &it->second;
}

const HapticPlayback::Player* HapticPlayback::find(std::uint64_t id) const
{
    auto it = m_players.find(id);
    return it == m_players.end() ? nullptr : &it->second;
}

bool HapticPlayback::playerUsable(std::uint64_t id, Player*& player, NSError* error)
{
    player = m_shutdown ? nullptr : find(id);
    if (!player) {
        setError(error, makeHapticError(CHHapticErrorCode::EngineReleased, "The haptic engine no longer exists"));
        return false;
    }
    return true;
}

bool HapticPlayback::startPlayer(std::uint64_t id, double time, NSError* error)
{
    if (!(time <= kMaximumRelativeTime)) { // also refuses NaN
        setError(error, makeHapticError(CHHapticErrorCode::InvalidEventTime,
                                        "A player can start at most " + std::to_string(int(kMaximumRelativeTime)) +
                                            " s from now"));
        return false;
    }
    if (injectedFailure(HapticOperation::PlayerStart, error))
        return false;
    {
        std::lock_guard lock(m_mutex);
        Player* player;
        if (!playerUsable(id, player, error))
            return false;
        if (!m_running) {
            setError(error, makeHapticError(CHHapticErrorCode::EngineNotRunning,
                                            "The haptic engine is not running; start it before its players"));
            return false;
        }
        auto now = Clock::now();
        endActive(*player, now);
        player->heldEvents.clear();
        player->origin = now + seconds(std::max(time, 0.0));
        player->next = 0;
        player->state = Player::State::Playing;
        m_cv.notify_all();
    }
    return true;
}

bool HapticPlayback::cancelPlayer(std::uint64_t id, NSError* error)
{
    if (injectedFailure(HapticOperation::PlayerCancel, error))
        return false;
    {
        std::lock_guard lock(m_mutex);
        Player* player;
        if (!playerUsable(id, player, error))
            return false;
        endActive(*player, Clock::now());
        player->heldEvents.clear();
        if (player->state != Player::State::Idle)
            player->state = Player::State::Ended;
        m_cv.notify_all();
    }
    return true;
}

bool HapticPlayback::pausePlayer(std::uint64_t id, NSError* error)
{
    if (injectedFailure(HapticOperation::PlayerPause, error))
        return false;
    {
        std::lock_guard lock(m_mutex);
        Player* player;
        if (!playerUsable(id, player, error))
            return false;
        if (player->state != Player::State::Playing) {
            setError(error, makeHapticError(CHHapticErrorCode::OperationNotPermitted, "The player is not playing"));
            return false;
        }
        auto now = Clock::now();
        player->pausedAt = secondsBetween(player->origin, now);
        player->heldEvents.clear();
        for (const auto& a : player->active)
            player->heldEvents.push_back(a.event);
        endActive(*player, now);
        player->state = Player::State::Paused;
        m_cv.notify_all();
    }
    return true;
}

bool HapticPlayback::resumePlayer(std::uint64_t id, NSError* error)
{
    if (injectedFailure(HapticOperation::PlayerResume, error))
        return false;
    {
        std::lock_guard lock(m_mutex);
        Player* player;
        if (!playerUsable(id, player, error))
            return false;
        if (player->state != Player::State::Paused) {
            setError(error, makeHapticError(CHHapticErrorCode::OperationNotPermitted, "The player is not paused"));
            return false;
        }
        if (!m_running) {
            setError(error, makeHapticError(CHHapticErrorCode::EngineNotRunning, "The haptic engine is not running"));
            return false;
        }
        auto now = Clock::now();
        player->origin = now - seconds(player->pausedAt);
        for (std::uint32_t event : player->heldEvents) {
            const EventInfo& info = player->events[event];
            double remaining = info.relativeTime + info.playedDuration - player->pausedAt;
            startEvent(*player, event, now, std::max(remaining, 0.0));
        }
        player->heldEvents.clear();
        player->state = Player::State::Playing;
        m_cv.notify_all();
    }
    return true;
}

void HapticPlayback::setLoopEnabled(std::uint64_t id, bool enabled)
{
    std::lock_guard lock(m_mutex);
    if (Player* player = find(id))
        player->loop = enabled;
}

bool HapticPlayback::loopEnabled(std::uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    const Player* player = find(id);
    return player && player->loop;
}

// --- Scheduling (under the lock) -----------------------------------------

HapticChange HapticPlayback::change(HapticChange::Kind kind, const EventInfo& info, std::uint64_t instance,
                                    Clock::time_point time, double duration) const
{
    HapticChange c;
    c.kind = kind;
    c.time = time;
    c.eventId = instance;
    c.eventType = info.event->type();
    c.intensity = info.intensity;
    c.sharpness = info.sharpness;
    c.duration = duration;
    return c;
}

void HapticPlayback::startEvent(Player& player, std::uint32_t event, Clock::time_point time, double duration)
{
    const EventInfo& info = player.events[event];
    if (info.audio && m_hapticsOnly)
        return;
    std::uint64_t instance = g_nextInstance.fetch_add(1);
    player.active.push_back({event, instance});
    queue(change(HapticChange::Kind::Start, info, instance, time, duration));
}

void HapticPlayback::endActive(Player& player, Clock::time_point time)
{
    for (const auto& a : player.active) {
        const EventInfo& info = player.events[a.event];
        queue(change(HapticChange::Kind::End, info, a.instance, time, info.playedDuration));
    }
    player.active.clear();
}

void HapticPlayback::endAllPlayers(Clock::time_point time)
{
    for (auto it = m_players.begin(); it != m_players.end();) {
        Player& player = it->second;
        endActive(player, time);
        player.heldEvents.clear();
        if (player.state != Player::State::Idle)
            player.state = Player::State::Ended;
        if (player.released)
            it = m_players.erase(it);
        else
            ++it;
    }
}

std::optional<Clock::time_point> HapticPlayback::nextDue(const Player& player) const
{
    if (player.state != Player::State::Playing)
        return std::nullopt;
    if (player.next < player.edges.size())
        return player.origin + seconds(player.edges[player.next].time);
    // Past the last edge: the iteration ends at once (an empty pattern, a loop
    // without events waits for nothing).
    if (player.edges.empty() && player.loop)
        return std::nullopt;
    return player.origin;
}

void HapticPlayback::finishIteration(Player& player, Clock::time_point now)
{
    if (player.loop && !player.edges.empty()) {
        player.origin += seconds(player.period);
        // After a stall, skip whole iterations already in the past instead of
        // replaying them in a burst.
        double behind = secondsBetween(player.origin, now);
        if (behind > player.period)
            player.origin += seconds(std::floor(behind / player.period) * player.period);
        player.next = 0;
    } else if (!player.loop) {
        player.state = Player::State::Ended;
    }
}

bool HapticPlayback::processDue(Clock::time_point now)
{
    bool any = false;
    for (;;) {
        Player* earliest = nullptr;
        Clock::time_point earliestTime;
        for (auto& [id, player] : m_players) {
            auto due = nextDue(player);
            if (due && *due <= now && (!earliest || *due < earliestTime)) {
                earliest = &player;
                earliestTime = *due;
            }
        }
        if (!earliest)
            break;
        any = true;
        Player& player = *earliest;
        if (player.next >= player.edges.size()) {
            finishIteration(player, now);
            continue;
        }
        const Edge& edge = player.edges[player.next++];
        const EventInfo& info = player.events[edge.event];
        if (edge.start) {
            startEvent(player, edge.event, earliestTime, info.playedDuration);
        } else {
            auto it = std::find_if(player.active.begin(), player.active.end(),
                                   [&](const Active& a) { return a.event == edge.event; });
            if (it != player.active.end()) {
                queue(change(HapticChange::Kind::End, info, it->instance, earliestTime, info.playedDuration));
                player.active.erase(it);
            }
        }
    }
    // Released players that have ended are gone for good.
    std::erase_if(m_players, [](const auto& entry) {
        return entry.second.released && entry.second.state != Player::State::Playing;
    });
    return any;
}
