// The software engine really plays: what a recording output feels for
// one-shot, looping, pausing, cancelling, stopping, resetting, releasing and
// a device that goes away. Time is a manual clock the tests step, except in
// the one test where the real clock is the point.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "CHHapticEngine.h"
#include "CHHapticErrors.h"
#include "EngineTestSupport.h"
#include "HapticFaults.h"
#include "HapticRecordingOutput.h"

namespace {

using namespace enginetest;
using namespace std::chrono_literals;

// Plays patterns through a CHHapticEngine into a recording output, then checks which starts and
// ends came out, in what order and when. The fixture gives its tests a running engine; players
// made from it take start, pause, resume and cancel calls, and the engine reports back on a thread
// of its own. A test therefore steps the shared clock with advance, or calls settle when no time
// should pass, before it reads the changes. A tap lasts 0.025 s, so it too leaves a start and an
// end.
class EngineTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use m_engine unchecked.
    // m_start is taken once the engine runs and is the zero for at().
    void SetUp() override
    {
        m_output = std::make_shared<HapticRecordingOutput>();
        m_engine = CHHapticEngine::engineWithOutput(m_output, nullptr, {.clock = m_clock});
        ASSERT_NE(m_engine, nullptr);
        ASSERT_TRUE(m_engine->startAndReturnError(nullptr));
        m_start = m_clock->now();
    }

    // Seconds on the manual clock since the test began.
    double at(const HapticChange& change) const { return secondsBetween(m_start, change.time); }

    // Stops the engine; answers the completion's error and the thread it ran on.
    std::pair<std::optional<NSError>, std::thread::id> stopEngine()
    {
        // The handler writes here from another thread, so settle has to come before the read. An
        // empty optional means the handler never ran; value_or covers that case because
        // EXPECT_TRUE does not leave the function.
        std::optional<std::pair<std::optional<NSError>, std::thread::id>> result;
        m_engine->stopWithCompletionHandler(
            [&](std::optional<NSError> error) { result.emplace(error, std::this_thread::get_id()); });
        m_clock->settle();
        EXPECT_TRUE(result);
        return result.value_or(std::pair<std::optional<NSError>, std::thread::id>{});
    }

    std::shared_ptr<ManualHapticClock> m_clock = std::make_shared<ManualHapticClock>();
    std::shared_ptr<HapticRecordingOutput> m_output;
    std::shared_ptr<CHHapticEngine> m_engine;
    HapticClock::TimePoint m_start;
};

// Events that overlap are merged by time: the taps run 0 to 0.025 and 0.02 to 0.045, so the second
// starts before the first ends. That makes four changes by 0.059; the continuous event adds the
// last two at 0.06 and 0.11.
TEST_F(EngineTest, OneShotPlaysEveryEventOnceOnTime)
{
    // Listed out of time order: timing comes from relative times.
    auto p = pattern({continuous(0.06, 0.05, 0.3f), tap(0, 0.7f), tap(0.02, 0.2f)});
    auto player = m_engine->createPlayerWithPattern(p, nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    m_clock->settle();
    ASSERT_EQ(m_output->changes().size(), 1u); // the first tap, at once
    m_clock->advance(0.059);
    EXPECT_EQ(m_output->changes().size(), 4u); // both taps came and went
    m_clock->advance(10);

    auto changes = m_output->changes();
    ASSERT_EQ(changes.size(), 6u); // played once only
    expectBalanced(changes);
    const std::vector<std::pair<Kind, double>> expected = {
        {Kind::Start, 0}, {Kind::Start, 0.02}, {Kind::End, 0.025}, {Kind::End, 0.045}, {Kind::Start, 0.06}, {Kind::End, 0.11}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].kind, expected[i].first);
        EXPECT_NEAR(at(changes[i]), expected[i].second, 1e-6);
    }
    EXPECT_EQ(changes[0].eventType, "HapticTransient");
    EXPECT_FLOAT_EQ(changes[0].intensity, 0.7f);
    EXPECT_EQ(changes[4].eventType, "HapticContinuous");
    EXPECT_FLOAT_EQ(changes[4].intensity, 0.3f);
    EXPECT_DOUBLE_EQ(changes[4].duration, 0.05);
}

// The period is the pattern's length, 0.03. By 0.1 three passes have ended and a fourth began at
// 0.09, which makes seven changes; the cancel adds the eighth. A pass ends before the next begins
// even though both fall on the same instant, so the starts sit at the even indexes.
TEST_F(EngineTest, LoopRepeatsEveryPatternLengthUntilCancelled)
{
    auto player = m_engine->createAdvancedPlayerWithPattern(pattern({continuous(0, 0.03)}), nullptr);
    player->setLoopEnabled(true);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    m_clock->advance(0.1);
    auto changes = m_output->changes();
    ASSERT_EQ(countOf(changes, Kind::Start), 4u); // at 0, 0.03, 0.06, 0.09
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(at(changes[2 * i]), 0.03 * i, 1e-6);

    ASSERT_TRUE(player->cancelAndReturnError(nullptr));
    m_clock->advance(1);
    changes = m_output->changes();
    EXPECT_EQ(changes.size(), 8u);
    expectBalanced(changes);
    EXPECT_NEAR(at(changes.back()), 0.1, 1e-6); // the cancel ended the last one
}

TEST_F(EngineTest, PauseHoldsAndResumeContinuesWhatWasFelt)
{
    auto player = m_engine->createAdvancedPlayerWithPattern(pattern({continuous(0, 2.0), tap(2.5)}), nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    m_clock->advance(0.5);
    ASSERT_TRUE(player->pauseAtTime(0, nullptr));
    m_clock->advance(10); // holds, however long
    auto changes = m_output->changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].kind, Kind::End);
    EXPECT_NEAR(at(changes[1]), 0.5, 1e-6);

    ASSERT_TRUE(player->resumeAtTime(0, nullptr));
    m_clock->advance(5);
    changes = m_output->changes();
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_EQ(changes[2].eventType, "HapticContinuous");
    EXPECT_NEAR(changes[2].duration, 1.5, 1e-6); // only what was left of it
    EXPECT_NEAR(at(changes[3]), 10.5 + 1.5, 1e-6);
    EXPECT_EQ(changes[4].eventType, "HapticTransient");
    EXPECT_NEAR(at(changes[4]), 10.5 + 2.0, 1e-6);
    expectBalanced(changes);
}

// Before a start there is nothing to pause or resume, a playing player cannot be resumed, and a
// cancelled one cannot be paused. A pause at time 1 is refused as Unsupported even while playing,
// so the time argument counts as well as the state.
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

// The loop is 0.2 into its first pass when the stop comes, so its end is the second change. A
// stopped engine still creates players but refuses to start them. After the restart the new player
// works, while the loop does not come back by itself: the four changes are the loop's pair and the
// tap's pair.
TEST_F(EngineTest, StopEndsPlaybackOnTheEnginesThreadUntilStartedAgain)
{
    auto looping = m_engine->createAdvancedPlayerWithPattern(pattern({continuous(0, 0.5)}), nullptr);
    looping->setLoopEnabled(true);
    ASSERT_TRUE(looping->startAtTime(0, nullptr));
    m_clock->advance(0.2);

    auto [error, thread] = stopEngine();
    EXPECT_FALSE(error);
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(m_output->changes().size(), 2u); // the end was felt before the completion ran
    EXPECT_FALSE(m_engine->isRunning());

    NSError startError;
    auto player = m_engine->createPlayerWithPattern(pattern({tap(0)}), nullptr);
    EXPECT_FALSE(player->startAtTime(0, &startError));
    EXPECT_EQ(startError.code, static_cast<long>(CHHapticErrorCode::EngineNotRunning));
    EXPECT_FALSE(looping->resumeAtTime(0, nullptr));
    m_clock->advance(5);
    EXPECT_EQ(m_output->changes().size(), 2u);

    ASSERT_TRUE(m_engine->startAndReturnError(nullptr));
    ASSERT_TRUE(m_engine->startAndReturnError(nullptr)); // also on a running engine
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    m_clock->advance(1);
    ASSERT_EQ(m_output->changes().size(), 4u);
    EXPECT_EQ(m_output->changes()[2].eventType, "HapticTransient");
}

// The reset cuts the event short instead of letting it run its 5 seconds, so both changes are
// there without the clock moving. The settle also makes sure the handler has written handled
// before it is read.
TEST_F(EngineTest, ResetEndsEverythingThenCallsTheHandlerOnTheEnginesThread)
{
    std::optional<std::thread::id> handled;
    m_engine->setResetHandler([&] { handled = std::this_thread::get_id(); });
    auto player = m_engine->createPlayerWithPattern(pattern({continuous(0, 5)}), nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    m_engine->simulateServiceReset();
    m_clock->settle();
    ASSERT_TRUE(handled);
    EXPECT_NE(*handled, std::this_thread::get_id());
    EXPECT_EQ(m_output->changes().size(), 2u);
    EXPECT_FALSE(m_engine->isRunning());
}

// At 0.15 the changes are a start at 0, then an end and a start at 0.1. The engine learns of the
// loss only when it next calls the output, at the pass boundary at 0.2. The second pass ends there
// and a third start gets its own end, which makes six.
TEST_F(EngineTest, ADeviceThatGoesAwayStopsTheEngineUntilTheNextStart)
{
    std::vector<CHHapticEngineStoppedReason> reasons;
    m_engine->setStoppedHandler([&](CHHapticEngineStoppedReason reason) { reasons.push_back(reason); });
    auto looping = m_engine->createAdvancedPlayerWithPattern(pattern({continuous(0, 0.1)}), nullptr);
    looping->setLoopEnabled(true);
    ASSERT_TRUE(looping->startAtTime(0, nullptr));
    m_clock->advance(0.15);
    ASSERT_EQ(m_output->changes().size(), 3u);

    m_output->setDeviceGone(CHHapticEngineStoppedReason::GameControllerDisconnect);
    m_clock->advance(0.1); // the next change finds the device gone
    EXPECT_EQ(reasons, std::vector{CHHapticEngineStoppedReason::GameControllerDisconnect});
    EXPECT_FALSE(m_engine->isRunning());
    m_clock->advance(5);
    auto changes = m_output->changes();
    expectBalanced(changes); // the loop ended, once
    EXPECT_EQ(changes.size(), 6u);

    NSError error;
    EXPECT_FALSE(looping->startAtTime(0, &error));
    EXPECT_EQ(error.code, static_cast<long>(CHHapticErrorCode::EngineNotRunning));

    // A device that is back restarts nothing: the engine has to be started first, then the player.
    // Passes at 0, 0.1 and 0.2 within the 0.25 s add three starts to the earlier three, and the
    // old reason is not reported again.
    m_output->setDeviceGone(std::nullopt);
    ASSERT_TRUE(m_engine->startAndReturnError(nullptr));
    ASSERT_TRUE(looping->startAtTime(0, nullptr));
    m_clock->advance(0.25);
    EXPECT_EQ(countOf(m_output->changes(), Kind::Start), 6u);
    EXPECT_EQ(reasons.size(), 1u);
}

// The audio event is accepted into the pattern but leaves no change; the two that are recorded are
// the tap's start and end.
TEST_F(EngineTest, HapticsOnlySkipsAudioEvents)
{
    m_engine->setPlaysHapticsOnly(true);
    auto audio = CHHapticEvent("AudioContinuous", {{"AudioVolume", 1}}, 0, 0.02);
    auto player = m_engine->createPlayerWithPattern(pattern({audio, tap(0.03)}), nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    m_clock->advance(1);
    ASSERT_EQ(m_output->changes().size(), 2u);
    for (const auto& c : m_output->changes())
        EXPECT_EQ(c.eventType, "HapticTransient");
}

// A delayed start leaves the output untouched until its time. Starting a player that already plays
// replaces the old instance: the end carries the old eventId and the new start a fresh one, so an
// output can tell them apart. A time of 1e300 is refused rather than scheduled.
TEST_F(EngineTest, AStartLaterWaitsAndARestartBeginsAgain)
{
    auto player = m_engine->createPlayerWithPattern(pattern({continuous(0, 5)}), nullptr);
    ASSERT_TRUE(player->startAtTime(0.1, nullptr));
    m_clock->advance(0.099);
    EXPECT_TRUE(m_output->changes().empty());
    m_clock->advance(0.001);
    ASSERT_EQ(m_output->changes().size(), 1u);
    EXPECT_NEAR(at(m_output->changes()[0]), 0.1, 1e-6);

    ASSERT_TRUE(player->startAtTime(0, nullptr)); // restarts: the first instance ends
    m_clock->settle();
    auto changes = m_output->changes();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1].kind, Kind::End);
    EXPECT_EQ(changes[1].eventId, changes[0].eventId);
    EXPECT_EQ(changes[2].kind, Kind::Start);
    EXPECT_NE(changes[2].eventId, changes[0].eventId);
    EXPECT_FALSE(player->startAtTime(1e300, nullptr));
}

// Nothing settles between the release and the count, so the end must have reached the output by
// the time reset returns. The player does not keep the engine alive, and its calls fail from then
// on.
TEST_F(EngineTest, ReleasingTheEngineEndsPlaybackAndOrphansItsPlayers)
{
    auto player = m_engine->createAdvancedPlayerWithPattern(pattern({continuous(0, 5)}), nullptr);
    player->setLoopEnabled(true);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    m_engine.reset();
    EXPECT_EQ(m_output->changes().size(), 2u);
    NSError error;
    EXPECT_FALSE(player->startAtTime(0, &error));
    EXPECT_EQ(error.code, static_cast<long>(CHHapticErrorCode::EngineReleased));
    EXPECT_FALSE(player->cancelAndReturnError(nullptr));
    m_clock->advance(10); // no timer of the engine is left
}

// A started playback does not depend on the caller's pointer: the end still comes, at 0.1, after
// the player is let go.
TEST_F(EngineTest, AReleasedPlayerPlaysToItsEnd)
{
    auto player = m_engine->createPlayerWithPattern(pattern({continuous(0, 0.1)}), nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    player.reset();
    m_clock->advance(0.2);
    ASSERT_EQ(m_output->changes().size(), 2u);
    expectBalanced(m_output->changes());
}

// Moving the fixture's pointer into the handler makes the handler the owner, so the engine is
// destroyed from inside its own callback. The raw pointer is taken first because the move empties
// engine.
TEST_F(EngineTest, AHandlerMayReleaseTheEngineOnItsOwnThread)
{
    std::promise<void> done;
    auto engine = std::move(m_engine);
    auto* raw = engine.get();
    raw->stopWithCompletionHandler([engine = std::move(engine), &done](std::optional<NSError>) mutable {
        engine.reset(); // the last reference: the engine goes on its own strand
        done.set_value();
    });
    // The wait is in real time and has a bound, so a release that blocks on its own thread shows
    // up as a timeout.
    EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

// An armed fault fails the next call of its operation and is then spent. The first call must leave
// the state as it was, or the second could not succeed. That second call also sets up the next
// case: the player is started, paused, resumed and cancelled in turn, so the order of the cases
// matters.
TEST_F(EngineTest, InjectedFailuresFailOnceOnTheirEngineAndChangeNothing)
{
    auto p = pattern({continuous(0, 5)});
    auto player = m_engine->createAdvancedPlayerWithPattern(p, nullptr);
    // Creation comes before there is an engine to ask for its faults, so these are made outside
    // and passed in the options.
    auto creationFaults = std::make_shared<HapticFaults>();
    struct Case {
        HapticOperation operation;
        HapticFaults& faults;
        std::function<bool(NSError*)> call;
    };
    const Case cases[] = {
        {HapticOperation::EngineCreation, *creationFaults,
         [&](NSError* e) { return CHHapticEngine::engineWithOutput(m_output, e, {.faults = creationFaults}) != nullptr; }},
        {HapticOperation::EngineStart, m_engine->faults(), [&](NSError* e) { return m_engine->startAndReturnError(e); }},
        {HapticOperation::PlayerCreation, m_engine->faults(), [&](NSError* e) { return m_engine->createPlayerWithPattern(p, e) != nullptr; }},
        {HapticOperation::PlayerStart, m_engine->faults(), [&](NSError* e) { return player->startAtTime(0, e); }},
        {HapticOperation::PlayerPause, m_engine->faults(), [&](NSError* e) { return player->pauseAtTime(0, e); }},
        {HapticOperation::PlayerResume, m_engine->faults(), [&](NSError* e) { return player->resumeAtTime(0, e); }},
        {HapticOperation::PlayerCancel, m_engine->faults(), [&](NSError* e) { return player->cancelAndReturnError(e); }},
    };
    // Another engine, on the same output, is never touched by these faults.
    auto other = CHHapticEngine::engineWithOutput(m_output, nullptr, {.clock = m_clock});
    ASSERT_TRUE(other->startAndReturnError(nullptr));
    auto otherPlayer = other->createAdvancedPlayerWithPattern(p, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        c.faults.arm(c.operation, NSError::withDescription("Test", 7, "injected"));
        // These calls run while the fault is armed. If one of them used it up, the call that has
        // to fail would succeed.
        EXPECT_TRUE(CHHapticEngine::engineWithOutput(m_output, nullptr) != nullptr);
        EXPECT_TRUE(other->startAndReturnError(nullptr));
        EXPECT_TRUE(otherPlayer->startAtTime(0, nullptr));
        NSError error;
        EXPECT_FALSE(c.call(&error));
        EXPECT_EQ(error.localizedDescription(), "injected");
        EXPECT_TRUE(c.call(nullptr)); // only once
    }
    // otherPlayer is still playing at this point. Its engine goes first and its last change is
    // cleared, so whatever is recorded afterwards comes from m_engine.
    other.reset();
    m_clock->settle();
    m_output->clear();
    // Only the real start and resume can have been felt, and the cancel
    // ended them; the stop completion runs after everything before it.
    stopEngine();
    EXPECT_TRUE(m_output->changes().empty());
}

// The failure reaches the completion handler and the playback goes on: the one change is the
// start, with no end. A fault armed without an error of its own reports InjectedFailure.
TEST_F(EngineTest, InjectedStopFailureLeavesTheEngineRunning)
{
    auto player = m_engine->createPlayerWithPattern(pattern({continuous(0, 5)}), nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    m_engine->faults().arm(HapticOperation::EngineStop);
    auto [error, thread] = stopEngine();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<long>(CHHapticErrorCode::InjectedFailure));
    EXPECT_TRUE(m_engine->isRunning());
    EXPECT_EQ(m_output->changes().size(), 1u);
}

// The real clock, end to end: a short pattern plays through the steady
// timer and ends by itself. Times are checked as scheduled (exact
// differences), never against how late the thread woke.
TEST(EngineOnTheRealClock, PlaysAPatternThroughAndEndsByItself)
{
    auto output = std::make_shared<HapticRecordingOutput>();
    auto engine = CHHapticEngine::engineWithOutput(output);
    ASSERT_TRUE(engine->startAndReturnError(nullptr));
    auto player = engine->createPlayerWithPattern(pattern({tap(0), continuous(0.02, 0.03)}), nullptr);
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    // Nobody steps a clock here, so the test blocks until both events have started and ended. The
    // tap runs 0 to 0.025 and the continuous event 0.02 to 0.05, which puts 0.05 between the first
    // and the last change.
    ASSERT_TRUE(output->waitForCount(4));
    auto changes = output->changes();
    expectBalanced(changes);
    EXPECT_GE(changes[0].time, before);
    EXPECT_NEAR(secondsBetween(changes[0].time, changes[3].time), 0.05, 1e-6);
    EXPECT_GE(std::chrono::steady_clock::now(), changes[3].time); // not felt early
}

} // namespace
