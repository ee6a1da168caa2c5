// The bundle watcher: the quiet-period rule on a stepped clock, and real
// inotify on a folder where bundles are written in pieces, renamed into
// place, or where other files change.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "BundleWatcher.h"
#include "DispatchQueue.h"
#include "ManualHostClock.h"

using namespace std::chrono_literals;
using scripthost::BundleWatcher;
using scripthost::ChangeBurst;

TEST(ChangeBurst, ABurstIsOverOnceAQuietPeriodFollowsItsLastChange)
{
    const HostClock::TimePoint t0{std::chrono::hours(1)};
    struct Step {
        int atMs;
        enum { Piece, Whole, Take } what;
        bool taken; // for Take
    };
    const Step steps[] = {
        {0, Step::Take, false},  // nothing open
        {0, Step::Piece, false},
        {24, Step::Take, false}, // not quiet for long enough yet
        {20, Step::Piece, false}, // a later piece moves the end
        {44, Step::Take, false},
        {45, Step::Take, true},  // 25 ms after the last change
        {46, Step::Take, false}, // once per burst
        {100, Step::Piece, false},
        {500, Step::Take, true}, // late is fine
        // A save that ends whole settles at once, unless more pieces follow.
        {600, Step::Piece, false},
        {601, Step::Whole, false},
        {602, Step::Take, false},
        {603, Step::Take, true},
        {700, Step::Whole, false},
        {701, Step::Piece, false},
        {703, Step::Take, false},
        {726, Step::Take, true},
    };
    ChangeBurst burst(25ms, 2ms);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.atMs);
        auto now = t0 + std::chrono::milliseconds(step.atMs);
        if (step.what != Step::Take) {
            burst.note(now, step.what == Step::Whole);
            EXPECT_EQ(burst.dueAt(), now + (step.what == Step::Whole ? 2ms : 25ms));
        } else {
            EXPECT_EQ(burst.take(now), step.taken);
        }
    }
    EXPECT_FALSE(burst.dueAt());
}

namespace {

class WatchedFolder : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brivana-watch-XXXXXX").string();
        m_folder = mkdtemp(pattern.data());
        m_bundle = m_folder / "main.jsbundle";
        std::ofstream(m_bundle) << "first";
        auto watcher = BundleWatcher::watch(m_bundle, *m_queue, [this] { ++m_changes; });
        ASSERT_TRUE(watcher) << watcher.error();
        m_watcher = std::move(*watcher);
    }
    void TearDown() override
    {
        m_watcher.reset();
        std::filesystem::remove_all(m_folder);
    }
    // inotify answers on its own time: waits (in real time, bounded) until
    // the watcher has seen a change and armed its quiet period.
    bool waitForArmed()
    {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!m_clock->nextWakeUp()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::shared_ptr<ManualHostClock> m_clock = std::make_shared<ManualHostClock>();
    std::shared_ptr<DispatchQueue> m_queue = DispatchQueue::makeSerial("watch-test", m_clock);
    std::filesystem::path m_folder;
    std::filesystem::path m_bundle;
    std::atomic<int> m_changes{0};
    std::unique_ptr<BundleWatcher> m_watcher;
};

} // namespace

TEST_F(WatchedFolder, AFileWrittenInPiecesIsOneChangeOnceItHasBeenQuiet)
{
    // Still open: only the quiet period says the writer is done.
    std::ofstream out(m_bundle, std::ios::trunc);
    for (int piece = 0; piece < 5; ++piece)
        out << "piece " << piece << '\n' << std::flush;
    ASSERT_TRUE(waitForArmed());
    m_clock->advance(BundleWatcher::kQuietPeriod - 1ms);
    EXPECT_EQ(m_changes.load(), 0);
    // The watcher's thread may still be reading the later pieces, each of
    // which moves the end: step on until the burst is over.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_changes.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        m_clock->advance(1ms);
        std::this_thread::yield();
    }
    EXPECT_EQ(m_changes.load(), 1);
    m_clock->advance(1s);
    EXPECT_EQ(m_changes.load(), 1);
}

TEST_F(WatchedFolder, AFileWrittenAndClosedSettlesAtOnce)
{
    {
        std::ofstream out(m_bundle, std::ios::trunc);
        for (int piece = 0; piece < 5; ++piece)
            out << "piece " << piece << '\n' << std::flush;
    }
    // The close is read with the pieces or after them; either way the burst
    // ends a settle period after it.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_changes.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        if (auto due = m_clock->nextWakeUp(); due && *due - m_clock->now() <= BundleWatcher::kSettlePeriod)
            m_clock->advance(BundleWatcher::kSettlePeriod);
        std::this_thread::yield();
    }
    EXPECT_EQ(m_changes.load(), 1);
}

TEST_F(WatchedFolder, ABundleRenamedIntoPlaceCountsAndOtherFilesDoNot)
{
    std::ofstream(m_folder / "other.js") << "not the bundle";
    std::ofstream(m_folder / "main.jsbundle.tmp") << "the next bundle";
    // Only what happens to the bundle's own name arms the watcher; a rename
    // onto it does.
    std::filesystem::rename(m_folder / "main.jsbundle.tmp", m_bundle);
    ASSERT_TRUE(waitForArmed());
    m_clock->advance(BundleWatcher::kSettlePeriod);
    EXPECT_EQ(m_changes.load(), 1);
    // Unrelated files alone never arm it (checked last, when every event of
    // the writes above has been read).
    std::ofstream(m_folder / "other.js") << "again";
    m_queue->async([] {});
    m_clock->settle();
    m_clock->advance(1s);
    EXPECT_EQ(m_changes.load(), 1);
}

TEST_F(WatchedFolder, NoChangeIsReportedOnceTheWatcherIsGone)
{
    std::ofstream(m_bundle, std::ios::trunc) << "changed";
    ASSERT_TRUE(waitForArmed());
    m_watcher.reset();
    m_clock->advance(1s);
    EXPECT_EQ(m_changes.load(), 0);
}

TEST(BundleWatcher, AFolderThatCannotBeWatchedSaysWhy)
{
    auto watcher = BundleWatcher::watch("/nonexistent-folder-of-brivana/main.jsbundle", DispatchQueue::main(), [] {});
    ASSERT_FALSE(watcher);
    EXPECT_NE(watcher.error().find("/nonexistent-folder-of-brivana"), std::string::npos) << watcher.error();
}
