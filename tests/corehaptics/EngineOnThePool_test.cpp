// Engines as serial work on the shared dispatch pool: many playing engines
// add no thread, releasing engines on the pool's own queues never waits on
// it, and operations from many threads at once reach the output in the
// order they were made (every start before its end, a completion after
// what came before it). Time is a manual clock the tests step.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include "CHHapticEngine.h"
#include "DispatchQueue.h"
#include "EngineTestSupport.h"
#include "HapticRecordingOutput.h"

namespace {

using namespace enginetest;
using namespace std::chrono_literals;

std::size_t threadCount()
{
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

struct Playing {
    std::shared_ptr<HapticRecordingOutput> output = std::make_shared<HapticRecordingOutput>();
    std::shared_ptr<CHHapticEngine> engine;
    std::shared_ptr<CHHapticPatternPlayer> player;

    explicit Playing(const std::shared_ptr<ManualHapticClock>& clock)
        : engine(CHHapticEngine::engineWithOutput(output, nullptr, {.clock = clock}))
    {
        EXPECT_TRUE(engine->startAndReturnError(nullptr));
        player = engine->createPlayerWithPattern(pattern({continuous(0, 5)}), nullptr);
        EXPECT_TRUE(player->startAtTime(0, nullptr));
    }
};

TEST(EnginesOnThePool, ManyPlayingEnginesAddNoThread)
{
    auto clock = std::make_shared<ManualHapticClock>();
    std::vector<std::unique_ptr<Playing>> engines;
    engines.push_back(std::make_unique<Playing>(clock)); // brings the pool up
    clock->settle();
    auto before = threadCount();
    for (int i = 0; i < 20; ++i)
        engines.push_back(std::make_unique<Playing>(clock));
    clock->advance(1);
    for (const auto& e : engines)
        EXPECT_EQ(e->output->changes().size(), 1u); // each one is playing
    EXPECT_EQ(threadCount(), before);
}

TEST(EnginesOnThePool, ReleasingEnginesOnTheQueuesNeverWaitsOnThePool)
{
    auto clock = std::make_shared<ManualHapticClock>();
    // As many queues as the pool has workers, each releasing a playing
    // engine at the same moment: were a release to wait for its engine's
    // strand, no worker would be left to run it.
    constexpr int kQueues = 2;
    std::latch together(kQueues);
    std::vector<std::shared_ptr<HapticRecordingOutput>> outputs;
    std::vector<std::future<void>> released;
    std::vector<std::shared_ptr<DispatchQueue>> queues;
    for (int i = 0; i < kQueues; ++i) {
        auto playing = std::make_shared<Playing>(clock);
        clock->settle();
        outputs.push_back(playing->output);
        auto done = std::make_shared<std::promise<void>>();
        released.push_back(done->get_future());
        queues.push_back(DispatchQueue::makeSerial("release"));
        queues.back()->async([playing = std::move(playing), done, &together]() mutable {
            together.arrive_and_wait();
            playing->engine.reset(); // the last reference
            done->set_value();
        });
    }
    for (auto& r : released) {
        ASSERT_EQ(r.wait_for(10s), std::future_status::ready);
    }
    for (const auto& output : outputs) {
        EXPECT_TRUE(output->waitForCount(2)); // the end follows on the engine's strand
        expectBalanced(output->changes());
    }
}

TEST(EnginesOnThePool, OperationsFromManyThreadsKeepEveryStartBeforeItsEnd)
{
    auto clock = std::make_shared<ManualHapticClock>();
    auto output = std::make_shared<HapticRecordingOutput>();
    auto engine = CHHapticEngine::engineWithOutput(output, nullptr, {.clock = clock});
    ASSERT_TRUE(engine->startAndReturnError(nullptr));
    auto p = pattern({continuous(0, 0.01), tap(0.005), continuous(0.012, 0.004)});

    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::atomic<int> finished = 0;
    std::vector<std::shared_ptr<CHHapticAdvancedPatternPlayer>> players;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        players.push_back(engine->createAdvancedPlayerWithPattern(p, nullptr));
        threads.emplace_back([&, player = players.back(), looping = t % 2 == 0] {
            player->setLoopEnabled(looping);
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_TRUE(player->startAtTime(i % 4 == 0 ? 0.004 : 0, nullptr));
                player->pauseAtTime(0, nullptr); // refused when the start is still to come
                player->resumeAtTime(0, nullptr);
                if (i % 3 == 0) {
                    EXPECT_TRUE(player->cancelAndReturnError(nullptr));
                }
            }
            ++finished;
        });
    }
    while (finished < kThreads)
        clock->advance(0.003); // the timer wakes between the operations
    for (auto& t : threads)
        t.join();

    // The looping players still play: the stop ends them, and its completion
    // comes after those ends.
    std::optional<std::vector<HapticChange>> atCompletion;
    engine->stopWithCompletionHandler([&](std::optional<NSError>) { atCompletion = output->changes(); });
    clock->settle();
    ASSERT_TRUE(atCompletion);
    EXPECT_GT(countOf(*atCompletion, Kind::Start), static_cast<std::size_t>(kThreads * kRounds));
    expectBalanced(*atCompletion);
    clock->advance(1);
    EXPECT_EQ(output->changes().size(), atCompletion->size());
}

} // namespace
