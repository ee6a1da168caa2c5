// Off, the panel costs the app nothing on its haptic path: with no watcher
// and no trace stream, handing a change to a trace output allocates nothing.
// On, the watcher sees every change with its source and motor levels.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "HapticTraceOutput.h"
#include "PanelFeed.h"

// The replacements below are a pair (malloc and free); GCC sees only the
// standard's names and warns of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

TEST(PanelOff, TheHapticPathAllocatesNothingWithoutAWatcher)
{
    HapticTraceOutput::setProcessTrace(nullptr);
    HapticTraceOutput::setProcessWatcher(nullptr);
    HapticTraceOutput device("device");
    HapticChange change{HapticChange::Kind::Start, std::chrono::steady_clock::now(), 1, "HapticContinuous", 0.5f, 0.5f, 1};
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 1000; ++i) {
        device.apply(change);
        device.write(change, HapticTraceMotors{0.5f, 0.5f});
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u);
}

TEST(PanelOff, AWatcherSeesEveryOutputsChanges)
{
    int woken = 0;
    panel::PanelFeed feed([&] { ++woken; });
    HapticTraceOutput::setProcessWatcher(&feed);
    HapticTraceOutput device("device"), pad("controller3");
    HapticChange change{HapticChange::Kind::Start, std::chrono::steady_clock::now(), 4, "HapticTransient", 1, 0.25f, 0.025};
    device.apply(change);
    pad.write(change, HapticTraceMotors{0.5f, 1});
    HapticTraceOutput::setProcessWatcher(nullptr);
    device.apply(change); // no longer seen

    EXPECT_EQ(woken, 1); // once per busy spell
    auto batch = feed.take();
    ASSERT_EQ(batch.changes.size(), 2u);
    // Names are numbered in the order first seen and handed over once.
    std::vector<std::string> names;
    for (const auto& n : batch.names) {
        EXPECT_EQ(n.number, names.size());
        names.push_back(n.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"device", "HapticTransient", "controller3"}));
    EXPECT_EQ(names[batch.changes[0].source], "device");
    EXPECT_EQ(names[batch.changes[0].type], "HapticTransient");
    EXPECT_FALSE(batch.changes[0].hasMotors);
    EXPECT_EQ(names[batch.changes[1].source], "controller3");
    ASSERT_TRUE(batch.changes[1].hasMotors);
    EXPECT_EQ(batch.changes[1].heavy, 0.5f);
    EXPECT_EQ(batch.changes[1].eventId, 4u);

    // Woken again only once the panel's thread has said it is idle.
    feed.traced("device", change, std::nullopt);
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(feed.idleIfEmpty());
    EXPECT_TRUE(feed.take().names.empty()); // already numbered
    EXPECT_TRUE(feed.idleIfEmpty());
    feed.traced("device", change, std::nullopt);
    EXPECT_EQ(woken, 2);
}

// The feed is bounded: past its room, changes and lines are counted, not kept.
TEST(PanelOff, TheFeedDropsAndCountsPastItsBound)
{
    panel::PanelFeed feed(nullptr);
    HapticChange change{HapticChange::Kind::Start, std::chrono::steady_clock::now(), 1, "HapticContinuous", 1, 1, 1};
    for (std::size_t i = 0; i < panel::PanelFeed::kMaxPendingChanges + 10; ++i)
        feed.traced("device", change, std::nullopt);
    feed.consoleLine("log", std::string(panel::PanelFeed::kMaxLineBytes + 100, 'x'));
    auto batch = feed.take();
    EXPECT_EQ(batch.changes.size(), panel::PanelFeed::kMaxPendingChanges);
    EXPECT_EQ(batch.dropped, 10u);
    ASSERT_EQ(batch.lines.size(), 1u);
    EXPECT_NE(batch.lines[0].text.find("… 100 more bytes"), std::string::npos);
    EXPECT_EQ(feed.take().changes.size(), 0u);

    // Names are bounded too: a change with a name past the bound is counted,
    // one with a name already numbered still kept. "device" and the type
    // were numbered above, so the bound leaves room for kMaxNames - 2 more.
    for (std::size_t i = 1; i <= panel::PanelFeed::kMaxNames - 2; ++i)
        feed.traced("controller" + std::to_string(i), change, HapticTraceMotors{1, 1});
    feed.traced("one too many", change, std::nullopt);
    feed.traced("device", change, std::nullopt);
    batch = feed.take();
    EXPECT_EQ(batch.names.size(), panel::PanelFeed::kMaxNames - 2);
    EXPECT_EQ(batch.changes.size(), panel::PanelFeed::kMaxNames - 1);
    EXPECT_EQ(batch.dropped, 1u);
}
