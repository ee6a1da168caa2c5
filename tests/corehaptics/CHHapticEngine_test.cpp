// The software engine really plays: what a recording output feels for
// one-shot, looping, pausing, cancelling, stopping, resetting and releasing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "CHHapticEngine.h"
#include "CHHapticErrors.h"
#include "HapticFaults.h"
#include "HapticRecordingOutput.h"

namespace {

using Kind = HapticChange::Kind;
using namespace std::chrono_literals;

std::shared_ptr<CHHapticPattern> pattern(std::vector<CHHapticEvent> events)
{
    NSError error;
    auto p = CHHapticPattern::initWithEvents(std::move(events), {}, &error);
    EXPECT_NE(p, nullptr) << error.localizedDescription();
    return p;
}

CHHapticEvent continuous(double time, double duration, float intensity = 1)
{
    return CHHapticEvent("HapticContinuous", {{"HapticIntensity", intensity}}, time, duration);
}

CHHapticEvent tap(double time, float intensity = 1)
{
    return CHHapticEvent("HapticTransient", {{"HapticIntensity", intensity}}, time, 0);
}

std::size_t countOf(const std::vector<HapticChange>& changes, Kind kind)
{
    return std::count_if(changes.begin(), changes.end(), [&](const auto& c) { return c.kind == kind; });
}

double secondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Every start has its end, and nothing is felt twice at once per event id.
void expectBalanced(const std::vector<HapticChange>& changes)
{
    std::vector<std::uint64_t> open;
    for (const auto& c : changes) {
        if (c.kind == Kind::Start) {
            EXPECT_EQ(std::count(open.begin(), open.end(), c.eventId), 0);
            open.push_back(c.eventId);
        } else {
            auto it = std::find(open.begin(), open.end(), c.eventId);
            ASSERT_NE(it, open.end()) << "end without start, event " << c.eventId;
            open.erase(it);
        }
    }
    EXPECT_TRUE(open.empty());
}

class EngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_output = std::make_shared<HapticRecordingOutput>();
        m_engine = CHHapticEngine::engineWithOutput(m_output);
        ASSERT_NE(m_engine, nullptr);
        ASSERT_TRUE(m_engine->startAndReturnError(nullptr));
    }
    void TearDown() override { HapticFaults::clear(); }

    // Waits for the stop completion; answers its error and the thread it ran on.
    std::pair<std::optional<NSError>, std::thread::id> stopEngine()
    {
        std::promise<std::pair<std::optional<NSError>, std::thread::id>> done;
        m_engine->stopWithCompletionHandler(
            [&](std::optional<NSError> error) { done.set_value({error, std::this_thread::get_id()}); });
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    // Nothing new is felt for a while (a bounded wait, never a timing assertion).
    bool quietFor(std::chrono::milliseconds span)
    {
        std::size_t before = m_output->changes().size();
        return !m_output->waitFor([&](const auto& c) { return c.size() > before; }, span);
    }

    std::shared_ptr<HapticRecordingOutput> m_output;
    std::shared_ptr<CHHapticEngine> m_engine;
};

TEST_F(EngineTest, OneShotPlaysEveryEventOnceInTimeOrder)
{
    // Listed out of time order: timing comes from relative times.
    auto p = pattern({continuous(0.06, 0.05, 0.3f), tap(0, 0.7f), tap(0.02, 0.2f)});
    auto player = m_engine->createPlayerWithPattern(p, nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    ASSERT_TRUE(m_output->waitForCount(6));
    ASSERT_TRUE(quietFor(150ms)); // played once only

    auto changes = m_output->changes();
    ASSERT_EQ(changes.size(), 6u);
    expectBalanced(changes);
    EXPECT_TRUE(std::is_sorted(changes.begin(), changes.end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));
    EXPECT_EQ(changes[0].eventType, "HapticTransient");
    EXPECT_FLOAT_EQ(changes[0].intensity, 0.7f);
    const auto& start = changes[4];
    const auto& end = changes[5];
    EXPECT_EQ(start.eventType, "HapticContinuous");
    EXPECT_FLOAT_EQ(start.intensity, 0.3f);
    EXPECT_DOUBLE_EQ(start.duration, 0.05);
    // Scheduled times, not the moments the playback thread woke up.
    EXPECT_NEAR(secondsBetween(start.time, end.time), 0.05, 1e-6);
    EXPECT_NEAR(secondsBetween(changes[0].time, end.time), 0.11, 1e-6);
}

TEST_F(EngineTest, LoopRepeatsUntilCancelled)
{
    auto player = m_engine->createAdvancedPlayerWithPattern(pattern({continuous(0, 0.03)}), nullptr);
    player->setLoopEnabled(true);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    ASSERT_TRUE(m_output->waitFor([](const auto& c) { return countOf(c, Kind::Start) >= 3; }));
    ASSERT_TRUE(player->cancelAndReturnError(nullptr));
    ASSERT_TRUE(m_output->waitUntilQuiet(200ms)); // a loop of 30 ms iterations would never be
    auto changes = m_output->changes();
    expectBalanced(changes);
    // Iterations follow one another by the pattern's length (whole
    // iterations are skipped after a stall of the machine, never replayed late).
    double apart = secondsBetween(changes[0].time, changes[2].time) / 0.03;
    EXPECT_GE(apart, 1 - 1e-6);
    EXPECT_NEAR(apart, std::round(apart), 1e-4);
}

TEST_F(EngineTest, PauseHoldsAndResumeContinuesWhatWasFelt)
{
    auto player = m_engine->createAdvancedPlayerWithPattern(pattern({continuous(0, 2.0), tap(2.5)}), nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    ASSERT_TRUE(m_output->waitForCount(1));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(player->pauseAtTime(0, nullptr));
    ASSERT_TRUE(m_output->waitForCount(2)); // the held event ends at once
    EXPECT_EQ(m_output->changes()[1].kind, Kind::End);
    EXPECT_TRUE(quietFor(300ms));

    ASSERT_TRUE(player->resumeAtTime(0, nullptr));
    ASSERT_TRUE(m_output->waitForCount(3));
    auto resumed = m_output->changes()[2];
    EXPECT_EQ(resumed.kind, Kind::Start);
    EXPECT_EQ(resumed.eventType, "HapticContinuous");
    EXPECT_LT(resumed.duration, 2.0); // only what was left of it
    EXPECT_GT(resumed.duration, 0.0);
    ASSERT_TRUE(player->cancelAndReturnError(nullptr));
    ASSERT_TRUE(m_output->waitForCount(4));
    expectBalanced(m_output->changes());
}

TEST_F(EngineTest, PauseAndResumeRefuseTheWrongState)
{
    auto player = m_engine->createAdvancedPlayerWithPattern(pattern({continuous(0, 5)}), nullptr);
    NSError error;
    EXPECT_FALSE(player->pauseAtTime(0, &error));
    EXPECT_EQ(error.code, static_cast<long>(CHHapticErrorCode::OperationNotPermitted));
    EXPECT_FALSE(player->resumeAtTime(0, &error));
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    EXPECT_FALSE(player->resumeAtTime(0, &error));
    EXPECT_FALSE(player->pauseAtTime(1, &error));
    EXPECT_EQ(error.code, static_cast<long>(CHHapticErrorCode::Unsupported));
    EXPECT_TRUE(player->cancelAndReturnError(nullptr));
    EXPECT_TRUE(player->cancelAndReturnError(nullptr)); // cancelling twice is harmless
    EXPECT_FALSE(player->pauseAtTime(0, &error));
}

TEST_F(EngineTest, StopEndsPlaybackOnTheEnginesThreadUntilStartedAgain)
{
    auto looping = m_engine->createAdvancedPlayerWithPattern(pattern({continuous(0, 0.5)}), nullptr);
    looping->setLoopEnabled(true);
    ASSERT_TRUE(looping->startAtTime(0, nullptr));
    ASSERT_TRUE(m_output->waitForCount(1));

    auto [error, thread] = stopEngine();
    EXPECT_FALSE(error);
    EXPECT_NE(thread, std::this_thread::get_id());
    // The end was felt before the completion ran.
    EXPECT_EQ(m_output->changes().size(), 2u);
    EXPECT_FALSE(m_engine->isRunning());

    NSError startError;
    auto player = m_engine->createPlayerWithPattern(pattern({tap(0)}), nullptr);
    EXPECT_FALSE(player->startAtTime(0, &startError));
    EXPECT_EQ(startError.code, static_cast<long>(CHHapticErrorCode::EngineNotRunning));
    EXPECT_FALSE(looping->resumeAtTime(0, nullptr));
    EXPECT_TRUE(quietFor(200ms));

    ASSERT_TRUE(m_engine->startAndReturnError(nullptr));
    ASSERT_TRUE(m_engine->startAndReturnError(nullptr)); // also on a running engine
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    ASSERT_TRUE(m_output->waitForCount(4));
    EXPECT_EQ(m_output->changes()[2].eventType, "HapticTransient");
}

TEST_F(EngineTest, ResetEndsEverythingThenCallsTheHandlerOnTheEnginesThread)
{
    std::promise<std::thread::id> handled;
    m_engine->setResetHandler([&] { handled.set_value(std::this_thread::get_id()); });
    auto player = m_engine->createPlayerWithPattern(pattern({continuous(0, 5)}), nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    ASSERT_TRUE(m_output->waitForCount(1));
    m_engine->simulateServiceReset();
    auto future = handled.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
    EXPECT_EQ(m_output->changes().size(), 2u);
    EXPECT_FALSE(m_engine->isRunning());
}

TEST_F(EngineTest, HapticsOnlySkipsAudioEvents)
{
    m_engine->setPlaysHapticsOnly(true);
    auto audio = CHHapticEvent("AudioContinuous", {{"AudioVolume", 1}}, 0, 0.02);
    auto player = m_engine->createPlayerWithPattern(pattern({audio, tap(0.03)}), nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    ASSERT_TRUE(m_output->waitForCount(2));
    EXPECT_TRUE(quietFor(100ms));
    for (const auto& c : m_output->changes())
        EXPECT_EQ(c.eventType, "HapticTransient");
}

TEST_F(EngineTest, AStartLaterWaitsAndARestartBeginsAgain)
{
    auto player = m_engine->createPlayerWithPattern(pattern({continuous(0, 5)}), nullptr);
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(player->startAtTime(0.1, nullptr));
    ASSERT_TRUE(m_output->waitForCount(1));
    EXPECT_GE(m_output->changes()[0].time - before, 100ms);
    ASSERT_TRUE(player->startAtTime(0, nullptr)); // restarts: the first instance ends
    ASSERT_TRUE(m_output->waitForCount(3));
    auto changes = m_output->changes();
    EXPECT_EQ(changes[1].kind, Kind::End);
    EXPECT_EQ(changes[1].eventId, changes[0].eventId);
    EXPECT_EQ(changes[2].kind, Kind::Start);
    EXPECT_NE(changes[2].eventId, changes[0].eventId);
    EXPECT_FALSE(player->startAtTime(1e300, nullptr));
}

TEST_F(EngineTest, ReleasingTheEngineEndsPlaybackAndOrphansItsPlayers)
{
    auto player = m_engine->createAdvancedPlayerWithPattern(pattern({continuous(0, 5)}), nullptr);
    player->setLoopEnabled(true);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    ASSERT_TRUE(m_output->waitForCount(1));
    m_engine.reset();
    EXPECT_EQ(m_output->changes().size(), 2u);
    NSError error;
    EXPECT_FALSE(player->startAtTime(0, &error));
    EXPECT_EQ(error.code, static_cast<long>(CHHapticErrorCode::EngineReleased));
    EXPECT_FALSE(player->cancelAndReturnError(nullptr));
}

TEST_F(EngineTest, AReleasedPlayerPlaysToItsEnd)
{
    auto player = m_engine->createPlayerWithPattern(pattern({continuous(0, 0.1)}), nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    player.reset();
    ASSERT_TRUE(m_output->waitForCount(2));
    expectBalanced(m_output->changes());
}

TEST_F(EngineTest, AHandlerMayReleaseTheEngineOnItsOwnThread)
{
    std::promise<void> done;
    auto engine = std::move(m_engine);
    auto* raw = engine.get();
    raw->stopWithCompletionHandler([engine = std::move(engine), &done](std::optional<NSError>) mutable {
        engine.reset(); // the last reference: the engine goes on its own thread
        done.set_value();
    });
    EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST_F(EngineTest, InjectedFailuresFailOnceAndChangeNothing)
{
    auto p = pattern({continuous(0, 5)});
    auto player = m_engine->createAdvancedPlayerWithPattern(p, nullptr);
    struct Case {
        HapticOperation operation;
        std::function<bool(NSError*)> call;
    };
    const Case cases[] = {
        {HapticOperation::EngineCreation, [&](NSError* e) { return CHHapticEngine::engineWithOutput(m_output, e) != nullptr; }},
        {HapticOperation::EngineStart, [&](NSError* e) { return m_engine->startAndReturnError(e); }},
        {HapticOperation::PatternCreation, [&](NSError* e) { return CHHapticPattern::initWithEvents({}, {}, e) != nullptr; }},
        {HapticOperation::PlayerCreation, [&](NSError* e) { return m_engine->createPlayerWithPattern(p, e) != nullptr; }},
        {HapticOperation::PlayerStart, [&](NSError* e) { return player->startAtTime(0, e); }},
        {HapticOperation::PlayerPause, [&](NSError* e) { return player->pauseAtTime(0, e); }},
        {HapticOperation::PlayerResume, [&](NSError* e) { return player->resumeAtTime(0, e); }},
        {HapticOperation::PlayerCancel, [&](NSError* e) { return player->cancelAndReturnError(e); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        HapticFaults::arm(c.operation, NSError::withDescription("Test", 7, "injected"));
        NSError error;
        EXPECT_FALSE(c.call(&error));
        EXPECT_EQ(error.localizedDescription(), "injected");
        EXPECT_TRUE(c.call(nullptr)); // only once
    }
    // Only the real start and resume can have been felt, and the cancel ended
    // them. The stop completion runs after everything queued before it was felt.
    stopEngine();
    EXPECT_LE(countOf(m_output->changes(), Kind::Start), 2u);
    expectBalanced(m_output->changes());
}

TEST_F(EngineTest, InjectedStopFailureLeavesTheEngineRunning)
{
    auto player = m_engine->createPlayerWithPattern(pattern({continuous(0, 5)}), nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    ASSERT_TRUE(m_output->waitForCount(1));
    ScopedHapticFault fault(HapticOperation::EngineStop);
    auto [error, thread] = stopEngine();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<long>(CHHapticErrorCode::InjectedFailure));
    EXPECT_TRUE(m_engine->isRunning());
    EXPECT_EQ(m_output->changes().size(), 1u);
}

} // namespace
