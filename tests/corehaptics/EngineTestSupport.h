/*
 * Shared helpers that build haptic patterns from short event descriptions and check the changes an
 * engine sent to its output. A test makes events with the helpers, turns them into a pattern,
 * plays it, then counts or balances the recorded changes.
 */
#pragma once
// Patterns and checks the engine tests share.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "CHHapticPattern.h"
#include "HapticOutput.h"

namespace enginetest {

using Kind = HapticChange::Kind;

inline std::shared_ptr<CHHapticPattern> pattern(std::vector<CHHapticEvent> events)
{
    NSError error;
    auto p = CHHapticPattern::initWithEvents(std::move(events), {}, &error);
    // A refused pattern is reported here, but null is still returned and the test goes on.
    EXPECT_NE(p, nullptr) << error.localizedDescription();
    return p;
}

inline CHHapticEvent continuous(double time, double duration, float intensity = 1)
{
    return CHHapticEvent("HapticContinuous", {{"HapticIntensity", intensity}}, time, duration);
}

inline CHHapticEvent tap(double time, float intensity = 1)
{
    return CHHapticEvent("HapticTransient", {{"HapticIntensity", intensity}}, time, 0);
}

inline std::size_t countOf(const std::vector<HapticChange>& changes, Kind kind)
{
    return std::count_if(changes.begin(), changes.end(), [&](const auto& c) { return c.kind == kind; });
}

inline double secondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Every start has its end, and nothing is felt twice at once per event id.
inline void expectBalanced(const std::vector<HapticChange>& changes)
{
    // Ids of events that have started and not yet ended.
    std::vector<std::uint64_t> open;
    for (const auto& c : changes) {
        if (c.kind == Kind::Start) {
            EXPECT_EQ(std::count(open.begin(), open.end(), c.eventId), 0);
            open.push_back(c.eventId);
        } else {
            auto it = std::find(open.begin(), open.end(), c.eventId);
            // A fatal check leaves only this function, so the erase below never gets the end
            // iterator; the calling test carries on.
            ASSERT_NE(it, open.end()) << "end without start, event " << c.eventId;
            open.erase(it);
        }
    }
    EXPECT_TRUE(open.empty());
}

} // namespace enginetest
