/*
 * Turns each player's pattern into a sorted list of start and end edges in seconds, then walks
 * these lists against the times it is handed and emits haptic changes. Adding a player builds its
 * edges; starting one sets the moment its second zero falls on, and `advance` then takes the
 * earliest due edge among the players until none is left. Each player keeps its next edge and the
 * Starts now felt, which later become the matching Ends. Operations that end or resume events
 * stamp them with `now`, so a driver must advance to `now` first to keep changes in time order.
 */
#include "HapticScheduler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

using TimePoint = HapticScheduler::TimePoint;


// Event ids are unique in the process, so the trace lines of two engines
// that share an output never mix up their events.
std::atomic<std::uint64_t> g_nextInstance{1};

TimePoint::duration seconds(double s)
{
    return std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(s));
}

// Negative when `to` lies before `from`; `pause` relies on this for a player whose start is still
// ahead.
double secondsBetween(TimePoint from, TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Ends before starts at the same instant, except an event's own end, which
// follows its start (an event of zero length).
int edgeGroup(bool start, double time, double eventStart)
{
    if (start)
        return 1;
    // With A lasting from 0 to 1 and B starting at 1, A's end (group 0) precedes B's start (group
    // 1). If B has zero length, its own end gets group 2, so it cannot come before the start it
    // has to match.
    return time > eventStart ? 0 : 2;
}

} // namespace

// The stored events point into the pattern's own event list, so the player keeps the pattern alive
// for as long as it exists.
std::uint64_t HapticScheduler::addPlayer(std::shared_ptr<const CHHapticPattern> pattern)
{
    Player player;
    const auto& events = pattern->events();
    player.events.reserve(events.size());
    // Starts and ends apart: each is usually in order already (a pattern is
    // written in time order), so two checks and a merge replace a sort.
    std::vector<Edge> starts, ends;
    starts.reserve(events.size());
    ends.reserve(events.size());
    for (std::uint32_t i = 0; i < events.size(); ++i) {
        const CHHapticEvent& e = events[i];
        EventInfo info{&e, e.relativeTime(), CHHapticPattern::playedDuration(e), kDefaultHapticIntensity, kDefaultHapticSharpness,
                       e.type() == kCHHapticEventTypeAudioContinuous};
        // A parameter given twice counts with its last value; other parameter ids are ignored
        // here.
        for (const auto& parameter : e.eventParameters()) {
            if (parameter.parameterID() == kCHHapticEventParameterIDHapticIntensity)
                info.intensity = parameter.value();
            else if (parameter.parameterID() == kCHHapticEventParameterIDHapticSharpness)
                info.sharpness = parameter.value();
        }
        player.events.push_back(info);
        starts.push_back({info.relativeTime, true, i});
        ends.push_back({info.relativeTime + info.playedDuration, false, i});
    }
    // A total order: two edges never compare equal, so the merge gives what one sort would.
    auto before = [&](const Edge& a, const Edge& b) {
        if (a.time != b.time)
            return a.time < b.time;
        int ga = edgeGroup(a.start, a.time, player.events[a.event].relativeTime);
        int gb = edgeGroup(b.start, b.time, player.events[b.event].relativeTime);
        if (ga != gb)
            return ga < gb;
        return a.event < b.event;
    };
    for (auto* side : {&starts, &ends})
        if (!std::is_sorted(side->begin(), side->end(), before))
            std::sort(side->begin(), side->end(), before);
    // The merge writes into existing elements, so the edges need their full size first.
    player.edges.resize(events.size() * 2);
    std::merge(starts.begin(), starts.end(), ends.begin(), ends.end(), player.edges.begin(), before);
    // Read the duration before the pattern is moved into the player.
    player.period = std::max(pattern->duration(), kMinimumLoopPeriod);
    player.pattern = std::move(pattern);
    std::uint64_t id = m_nextPlayerId++;
    m_players.emplace(id, std::move(player));
    return id;
}

// Erasing at once loses no End: only a Playing player can have events being felt.
void HapticScheduler::releasePlayer(std::uint64_t id)
{
    auto it = m_players.find(id);
    if (it == m_players.end())
        return;
    if (it->second.state == PlayerState::Playing)
        it->second.released = true;
    else
        m_players.erase(it);
}

HapticScheduler::Player* HapticScheduler::find(std::uint64_t id)
{
    auto it = m_players.find(id);
    return it == m_players.end() ? nullptr : &it->second;
}

const HapticScheduler::Player* HapticScheduler::find(std::uint64_t id) const
{
    auto it = m_players.find(id);
    return it == m_players.end() ? nullptr : &it->second;
}

std::optional<HapticScheduler::PlayerState> HapticScheduler::state(std::uint64_t id) const
{
    const Player* player = find(id);
    return player ? std::optional(player->state) : std::nullopt;
}

// Takes effect when an iteration finishes, so switching it off lets the current pass play out. For
// a playing pattern without events it also changes what `nextWakeUp` answers.
void HapticScheduler::setLoopEnabled(std::uint64_t id, bool enabled)
{
    if (Player* player = find(id))
        player->loop = enabled;
}

bool HapticScheduler::loopEnabled(std::uint64_t id) const
{
    const Player* player = find(id);
    return player && player->loop;
}

// Emits no Start itself, even for an event at time 0: the edges from `origin` on wait for the next
// `advance`.
void HapticScheduler::start(std::uint64_t id, TimePoint at, TimePoint now, Changes& out)
{
    Player* player = find(id);
    if (!player)
        return;
    endActive(*player, now, out);
    player->heldEvents.clear();
    player->origin = std::max(at, now);
    player->next = 0;
    player->state = PlayerState::Playing;
}

void HapticScheduler::cancel(std::uint64_t id, TimePoint now, Changes& out)
{
    Player* player = find(id);
    if (!player)
        return;
    endActive(*player, now, out);
    player->heldEvents.clear();
    if (player->state != PlayerState::Idle)
        player->state = PlayerState::Ended;
    // This may erase the player, so the pointer must not be used afterwards.
    forgetReleased();
}

void HapticScheduler::pause(std::uint64_t id, TimePoint now, Changes& out)
{
    Player* player = find(id);
    if (!player || player->state != PlayerState::Playing)
        return;
    // For a player still waiting to start this is negative: paused 1.5 s before its origin it
    // holds -1.5, and `resume` puts the origin 1.5 s ahead again.
    player->pausedAt = secondsBetween(player->origin, now);
    player->heldEvents.clear();
    // Must come before `endActive`, which empties the list of felt events.
    for (const auto& a : player->active)
        player->heldEvents.push_back(a.event);
    endActive(*player, now, out);
    player->state = PlayerState::Paused;
}

void HapticScheduler::resume(std::uint64_t id, TimePoint now, Changes& out)
{
    Player* player = find(id);
    if (!player || player->state != PlayerState::Paused)
        return;
    // Moving the origin shifts all remaining edges by the length of the pause; `next` stays where
    // it was.
    player->origin = now - seconds(player->pausedAt);
    for (std::uint32_t event : player->heldEvents) {
        const EventInfo& info = player->events[event];
        // An event at 1.0 lasting 2.0 and paused at 1.5 has 1.5 s left, and its untouched end edge
        // at 3.0 falls due just then. The restarted event gets a new id.
        double remaining = info.relativeTime + info.playedDuration - player->pausedAt;
        startEvent(*player, event, now, std::max(remaining, 0.0), out);
    }
    player->heldEvents.clear();
    player->state = PlayerState::Playing;
}

void HapticScheduler::endAll(TimePoint now, Changes& out)
{
    for (auto& [id, player] : m_players) {
        endActive(player, now, out);
        player.heldEvents.clear();
        if (player.state != PlayerState::Idle)
            player.state = PlayerState::Ended;
    }
    forgetReleased();
}

HapticChange HapticScheduler::change(HapticChange::Kind kind, const EventInfo& info, std::uint64_t instance,
                                     TimePoint time, double duration) const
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

// A skipped audio event never enters `active`, so its end edge later finds nothing and emits no
// End.
void HapticScheduler::startEvent(Player& player, std::uint32_t event, TimePoint time, double duration, Changes& out)
{
    const EventInfo& info = player.events[event];
    if (info.audio && m_hapticsOnly)
        return;
    HapticChange start = change(HapticChange::Kind::Start, info, g_nextInstance.fetch_add(1), time, duration);
    out.push_back(start);
    player.active.push_back({event, std::move(start)});
}

void HapticScheduler::endActive(Player& player, TimePoint time, Changes& out)
{
    for (auto& a : player.active) {
        // Reusing the stored Start gives the End the same id, type and strength.
        HapticChange end = std::move(a.start);
        end.kind = HapticChange::Kind::End;
        end.time = time;
        end.duration = player.events[a.event].playedDuration;
        out.push_back(std::move(end));
    }
    player.active.clear();
}

std::optional<TimePoint> HapticScheduler::nextDue(const Player& player) const
{
    if (player.state != PlayerState::Playing)
        return std::nullopt;
    if (player.next < player.edges.size())
        return player.origin + seconds(player.edges[player.next].time);
    // Past the last edge the iteration ends at once; a loop without events
    // waits for nothing.
    if (player.edges.empty() && player.loop)
        return std::nullopt;
    // The origin is not later than the edges just played, so `advance` finishes the iteration
    // before it takes later edges of other players, and the next pass still merges in time order.
    return player.origin;
}

std::optional<TimePoint> HapticScheduler::nextWakeUp() const
{
    std::optional<TimePoint> next;
    for (const auto& [id, player] : m_players) {
        auto due = nextDue(player);
        if (due && (!next || *due < *next))
            next = due;
    }
    return next;
}

void HapticScheduler::finishIteration(Player& player, TimePoint now)
{
    if (player.loop && !player.edges.empty()) {
        // Counting from the old origin rather than from `now` keeps late wakes from delaying the
        // loop.
        player.origin += seconds(player.period);
        double behind = secondsBetween(player.origin, now);
        // With period 1, origin 10 and `now` 15.5, the origin moves to 11 and is 4.5 behind; four
        // more periods bring it to 15, so only the pass in progress is caught up.
        if (behind > player.period)
            player.origin += seconds(std::floor(behind / player.period) * player.period);
        player.next = 0;
    } else if (!player.loop) {
        // Nothing is still felt here, since every end edge has been taken.
        player.state = PlayerState::Ended;
    }
}

// Picks anew after each edge, because finishing an iteration can make the same player due again.
void HapticScheduler::advance(TimePoint now, Changes& out)
{
    for (;;) {
        Player* earliest = nullptr;
        TimePoint earliestTime;
        for (auto& [id, player] : m_players) {
            auto due = nextDue(player);
            if (due && *due <= now && (!earliest || *due < earliestTime)) {
                earliest = &player;
                earliestTime = *due;
            }
        }
        if (!earliest)
            break;
        Player& player = *earliest;
        if (player.next >= player.edges.size()) {
            finishIteration(player, now);
            continue;
        }
        const Edge& edge = player.edges[player.next++];
        const EventInfo& info = player.events[edge.event];
        if (edge.start) {
            startEvent(player, edge.event, earliestTime, info.playedDuration, out);
        } else {
            // At most one entry matches: an event cannot start again before its iteration's edges
            // are used up.
            auto it = std::find_if(player.active.begin(), player.active.end(),
                                   [&](const Active& a) { return a.event == edge.event; });
            if (it != player.active.end()) {
                HapticChange end = std::move(it->start);
                end.kind = HapticChange::Kind::End;
                end.time = earliestTime;
                end.duration = info.playedDuration;
                out.push_back(std::move(end));
                player.active.erase(it);
            }
        }
    }
    // Erasing waits until the loop is done, as it would invalidate references to the player being
    // handled.
    forgetReleased();
}

HapticScheduler::Changes HapticScheduler::felt() const
{
    Changes felt;
    for (const auto& [id, player] : m_players)
        for (const auto& a : player.active)
            felt.push_back(a.start);
    // The map has no useful order; ids grow with each start, so sorting by them gives the order of
    // starting.
    std::sort(felt.begin(), felt.end(), [](const auto& a, const auto& b) { return a.eventId < b.eventId; });
    return felt;
}

void HapticScheduler::forgetReleased()
{
    std::erase_if(m_players, [](const auto& entry) {
        return entry.second.released && entry.second.state != PlayerState::Playing;
    });
}
