// HapticEngine called natively, as its method queue would: promise results,
// what the module holds, and what the device felt, on a clock the tests step.
#include <gtest/gtest.h>

#include <algorithm>

#include "CHHapticErrors.h"
#include "HapticDevice.h"
#include "HapticEngine.h"
#include "HapticFaults.h"
#include "HapticRecordingOutput.h"
#include "ModuleRegistry.h"
#include "PromiseRecorder.h"

namespace {

using host::Value;
using Kind = HapticChange::Kind;
using namespace std::chrono_literals;
using testsupport::PromiseRecorder;

// Compared character by character, including the typographic apostrophe. It is the message for a
// request whose dictionary gives no pattern, whatever the reason.
const char* const kEmptyErrorDescription = "The operation couldn\u2019t be completed. ( error 0.)";

// std::to_string writes six decimals, so the default becomes 0.800000 in the JSON text.
Value tapPattern(double intensity = 0.8)
{
    return boost::json::parse(R"({"hapticEvents":[{"eventType":{"rawValue":"HapticTransient"},"parameters":[
        {"parameterID":{"rawValue":"HapticIntensity"},"value":)" + std::to_string(intensity) + R"(}],
        "relativeTime":0,"duration":0}]})");
}

// Lists of key and value pairs become objects here, and the extra braces around the event make it
// the single element of the hapticEvents list. The parameters are an empty list and not left out,
// because an event without that key would be skipped.
Value continuousPattern(double duration)
{
    return Value{{"hapticEvents",
                  {{{"eventType", {{"rawValue", "HapticContinuous"}}},
                    {"parameters", host::Array()},
                    {"relativeTime", 0},
                    {"duration", duration}}}}};
}

std::size_t countOf(const std::vector<HapticChange>& changes, Kind kind)
{
    return std::count_if(changes.begin(), changes.end(), [&](const auto& c) { return c.kind == kind; });
}

// Compares totals only and does not match each start with its own end. It also holds for an empty
// record, so tests that need something to have been felt check the number of changes as well.
bool allEnded(const std::vector<HapticChange>& changes)
{
    return countOf(changes, Kind::Start) == countOf(changes, Kind::End);
}

class HapticEngineTest : public testing::Test {
protected:
    // The module is created last, when the output, clock and faults are already set. The faults
    // object is shared with the engine options, so a test can arm a failure long after the engine
    // was made.
    void SetUp() override
    {
        m_felt = std::make_shared<HapticRecordingOutput>();
        HapticDevice::setOutput(m_felt);
        HapticDevice::setEngineOptions({.clock = m_clock, .faults = m_faults});
        m_module = std::make_shared<HapticEngine>();
    }
    // The module is released before the settings it played through are taken away. The
    // capabilities override is undone here too, since it is static and would reach the next test.
    void TearDown() override
    {
        m_module.reset();
        HapticDevice::overrideCapabilities(std::nullopt);
        HapticDevice::setOutput(nullptr);
        HapticDevice::setEngineOptions({});
    }

    // Writes the pattern out as JSON and parses it again to get the document form the module
    // takes. The result is read without touching the clock, so a request that settled only later
    // would fail here. In that case an empty settlement is returned, so callers never read an
    // empty optional.
    testsupport::Settlement vibrate(Value pattern, bool loop = false)
    {
        PromiseRecorder recorder;
        // The module reads the parsed text, as the bridge hands it over.
        auto document = *host::JSONDocument::parse(host::toJSONText(pattern));
        if (loop)
            m_module->vibrateInLoop(std::move(document), recorder.resolve(), recorder.reject());
        else
            m_module->vibrate(std::move(document), recorder.resolve(), recorder.reject());
        auto result = recorder.result(); // settled within the call
        EXPECT_TRUE(result);
        return result.value_or(testsupport::Settlement{});
    }

    // Unlike vibrate, this has to settle the clock before reading the result, because the promise
    // is settled from the engine's completion and not within the call.
    testsupport::Settlement stop()
    {
        PromiseRecorder recorder;
        m_module->stopVibration(recorder.resolve(), recorder.reject());
        m_clock->settle(); // the completion runs on the engine's strand
        auto result = recorder.result();
        EXPECT_TRUE(result);
        return result.value_or(testsupport::Settlement{});
    }

    // Nothing new is felt however long the clock runs on.
    bool quietFor(double seconds)
    {
        // Work already queued runs before the count is taken. Otherwise the end caused by a pause
        // or cancel just before would be counted as something new.
        m_clock->settle();
        std::size_t before = m_felt->changes().size();
        m_clock->advance(seconds);
        return m_felt->changes().size() == before;
    }

    static void expectRejected(const testsupport::Settlement& s, const std::string& code, const std::string& message)
    {
        EXPECT_FALSE(s.resolved);
        EXPECT_EQ(s.rejection.code, code);
        EXPECT_EQ(s.rejection.message, message);
        EXPECT_FALSE(s.rejection.error); // never an error object
    }

    // Both are created with the fixture object because SetUp hands them to the engine options. The
    // test keeps its own reference, so it acts on the same clock and faults as the engine.
    std::shared_ptr<ManualHapticClock> m_clock = std::make_shared<ManualHapticClock>();
    std::shared_ptr<HapticFaults> m_faults = std::make_shared<HapticFaults>();
    std::shared_ptr<HapticRecordingOutput> m_felt;
    std::shared_ptr<HapticEngine> m_module;
};

TEST_F(HapticEngineTest, CapabilitiesComeFromTheDeviceAndNeedNoEngine)
{
    for (auto caps : {CHHapticDeviceCapability{true, true}, CHHapticDeviceCapability{false, true},
                      CHHapticDeviceCapability{true, false}}) {
        HapticDevice::overrideCapabilities(caps);
        PromiseRecorder recorder;
        m_module->getDeviceCapabilities(recorder.resolve(), recorder.reject());
        auto result = recorder.result();
        ASSERT_TRUE(result && result->resolved);
        EXPECT_EQ(result->value, (Value{{"supportsAudio", caps.supportsAudio}, {"supportsHaptics", caps.supportsHaptics}}));
    }
    // Three queries have been answered by now and none of them created an engine.
    EXPECT_EQ(m_module->engine(), nullptr);
}

// There is no engine and no player yet, so all three calls must cope with null. They must not
// create either one on the way.
TEST_F(HapticEngineTest, BeforeAnyPlayStopResolvesAndPauseResumeDoNothing)
{
    m_module->pauseVibration();
    m_module->resumeVibration();
    auto s = stop();
    EXPECT_TRUE(s.resolved);
    EXPECT_EQ(s.value, true);
    EXPECT_EQ(m_module->engine(), nullptr);
    EXPECT_EQ(m_module->player(), nullptr);
}

TEST_F(HapticEngineTest, VibrateResolvesWhenPlaybackStartsAndPlaysOnce)
{
    // The clock has not moved when the promise resolves, so the result reports the start of
    // playback and not its end.
    auto s = vibrate(continuousPattern(3));
    EXPECT_TRUE(s.resolved);
    EXPECT_EQ(s.value, true);
    // Resolved while the 3-second event is still felt.
    m_clock->advance(2.999);
    // At 2.999 s only the start has been recorded. The end is due at 3 s and arrives with the last
    // millisecond, as the second change.
    EXPECT_EQ(m_felt->changes().size(), 1u);
    m_clock->advance(0.001);
    EXPECT_EQ(m_felt->changes().size(), 2u);
    EXPECT_TRUE(allEnded(m_felt->changes()));
    // Ten seconds is more than three times the pattern's length, so a pattern looping by mistake
    // would show up here.
    EXPECT_TRUE(quietFor(10));
    EXPECT_EQ(m_felt->changes()[0].eventType, "HapticContinuous");
    EXPECT_TRUE(m_module->engine()->playsHapticsOnly());
}

TEST_F(HapticEngineTest, LoopPausesResumesAndStopsThenTheSameEngineStartsAgain)
{
    Value pattern = continuousPattern(0.05);
    ASSERT_TRUE(vibrate(pattern, true).resolved);
    // Iterations start at 0, 0.05 and 0.10, so three have begun by 0.12 s. The third has 0.03 s
    // left, and the pause below holds it there.
    m_clock->advance(0.12);
    EXPECT_EQ(countOf(m_felt->changes(), Kind::Start), 3u);

    m_module->pauseVibration();
    EXPECT_TRUE(quietFor(1)); // the 50 ms loop holds
    EXPECT_TRUE(allEnded(m_felt->changes()));
    m_module->resumeVibration();
    // Resume replays the held event as the fourth start. Its 0.03 s runs out inside this step and
    // the fifth start follows, while a sixth would come only 0.03 s after the step ends.
    m_clock->advance(0.05); // what was left of the held event, then the next iteration
    EXPECT_EQ(countOf(m_felt->changes(), Kind::Start), 5u);

    // Taken before the stop, so that the checks below can tell objects that were kept from ones
    // that were replaced.
    auto engine = m_module->engine();
    auto player = m_module->player();
    auto s = stop();
    EXPECT_TRUE(s.resolved);
    EXPECT_TRUE(allEnded(m_felt->changes())); // ended before the promise settled
    EXPECT_TRUE(quietFor(1));
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(m_module->engine(), engine); // both kept
    EXPECT_EQ(m_module->player(), player);

    m_module->pauseVibration(); // on the cancelled player: nothing reported, nothing felt
    m_module->resumeVibration();
    EXPECT_TRUE(quietFor(1));

    // A new play starts the stopped engine again but makes a new player, because the old one was
    // cancelled by the stop.
    ASSERT_TRUE(vibrate(tapPattern()).resolved);
    EXPECT_EQ(m_module->engine(), engine);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_NE(m_module->player(), player);
}

TEST_F(HapticEngineTest, ANewRequestCancelsThePreviousPatternEvenWhenItFails)
{
    ASSERT_TRUE(vibrate(continuousPattern(0.05), true).resolved);
    m_clock->advance(0.02);
    auto player = m_module->player();

    // An empty dictionary gives no pattern, so this request fails. The previous player is
    // cancelled all the same, which shows that the cancel does not depend on the new pattern being
    // good.
    expectRejected(vibrate(host::Object()), HapticEngine::kUnableToStartPlayer, kEmptyErrorDescription);
    m_clock->settle();
    // The two changes are the start of the first iteration and the end forced at 0.02 s. Left
    // alone, the loop would have ended that iteration at 0.05 s.
    EXPECT_EQ(m_felt->changes().size(), 2u);
    EXPECT_TRUE(quietFor(1)); // nothing plays any more
    EXPECT_TRUE(allEnded(m_felt->changes()));
    EXPECT_EQ(m_module->player(), player); // the cancelled player stays
    // The failed request leaves the engine running. Only the pattern was stopped.
    EXPECT_TRUE(m_module->engine()->isRunning());
}

TEST_F(HapticEngineTest, PatternsThatYieldNothingAreRejectedAfterStartingTheEngine)
{
    const Value patterns[] = {
        nullptr, host::Object(), boost::json::parse(R"({"hapticEvents":"x"})"), "text", 42, host::Array({1, 2}), true,
        // The service refuses what it does not know; its reason is not passed on.
        boost::json::parse(R"({"hapticEvents":[{"eventType":{"rawValue":"Buzz"},"parameters":[],"relativeTime":0,"duration":0}]})"),
    };
    // All inputs go to the same module, so the engine started for the first one is still there for
    // the rest. The player stays null throughout, which shows that no request got as far as
    // creating one.
    for (const auto& pattern : patterns) {
        SCOPED_TRACE(host::toJSONText(pattern));
        expectRejected(vibrate(pattern), HapticEngine::kUnableToStartPlayer, kEmptyErrorDescription);
        ASSERT_NE(m_module->engine(), nullptr);
        EXPECT_TRUE(m_module->engine()->isRunning());
        EXPECT_EQ(m_module->player(), nullptr);
    }
    EXPECT_TRUE(m_felt->changes().empty());
}

// An empty list is a valid pattern, unlike a missing one. The request resolves and a player is
// created, but there is no event for it to play.
TEST_F(HapticEngineTest, AnEmptyEventListStartsAndFeelsNothing)
{
    auto s = vibrate(boost::json::parse(R"({"hapticEvents":[]})"));
    EXPECT_TRUE(s.resolved);
    EXPECT_NE(m_module->player(), nullptr);
    EXPECT_TRUE(quietFor(1));
}

TEST_F(HapticEngineTest, WithoutHapticHardwareEveryPlayRequestFails)
{
    HapticDevice::overrideCapabilities(CHHapticDeviceCapability{false, true});
    // Here the reason does reach the caller, unlike the refusal of a bad pattern. No engine is
    // left behind, and stopping still resolves.
    expectRejected(vibrate(tapPattern()), HapticEngine::kUnableToStartPlayer, "This device has no haptic hardware");
    EXPECT_EQ(m_module->engine(), nullptr);
    EXPECT_TRUE(stop().resolved);
}

// The blocks share one module and one record of changes, so each relies on the state and the
// counts the previous one left, and their order matters. An armed fault hits one matching
// operation and is then spent, which is why the request after each failure works without disarming
// anything.
TEST_F(HapticEngineTest, FailuresFollowTheTable)
{
    const NSError failure = NSError::withDescription("Test", 1, "service says no");

    {
        SCOPED_TRACE("engine creation: no engine, the next request tries again");
        m_faults->arm(HapticOperation::EngineCreation, failure);
        expectRejected(vibrate(tapPattern()), HapticEngine::kUnableToStartPlayer, "service says no");
        EXPECT_EQ(m_module->engine(), nullptr);
    }
    // Plays for 5 s, and the clock is not advanced before the next block. The end seen there can
    // therefore come only from the cancel.
    ASSERT_TRUE(vibrate(continuousPattern(5)).resolved);
    m_clock->settle();
    ASSERT_EQ(m_felt->changes().size(), 1u);
    auto engine = m_module->engine();
    auto first = m_module->player();
    {
        SCOPED_TRACE("engine start: engine kept, previous player cancelled, the same engine started next time");
        // The engine is already running at this point, so the fault is met only because every play
        // request asks the engine to start again.
        m_faults->arm(HapticOperation::EngineStart, failure);
        expectRejected(vibrate(tapPattern()), HapticEngine::kUnableToStartPlayer, "service says no");
        EXPECT_EQ(m_module->engine(), engine);
        EXPECT_EQ(m_module->player(), first);
        m_clock->settle();
        EXPECT_TRUE(allEnded(m_felt->changes()));
    }
    {
        SCOPED_TRACE("player creation: the previous, cancelled player kept");
        m_faults->arm(HapticOperation::PlayerCreation, failure);
        expectRejected(vibrate(tapPattern()), HapticEngine::kUnableToStartPlayer, "service says no");
        EXPECT_EQ(m_module->engine(), engine);
        EXPECT_EQ(m_module->player(), first);
    }
    {
        SCOPED_TRACE("player start: the new player kept");
        m_faults->arm(HapticOperation::PlayerStart, failure);
        expectRejected(vibrate(tapPattern()), HapticEngine::kUnableToStartPlayer, "service says no");
        // By the time the start fails, the module has already replaced its player, so the new one
        // stays although it never played.
        EXPECT_NE(m_module->player(), first);
        EXPECT_NE(m_module->player(), nullptr);
    }
    ASSERT_TRUE(vibrate(continuousPattern(5), true).resolved);
    m_clock->settle();
    // One start belongs to the first pattern and one to this loop. The three failed requests in
    // between added none.
    ASSERT_EQ(countOf(m_felt->changes(), Kind::Start), 2u);
    {
        SCOPED_TRACE("pause, resume and cancel: nothing reported");
        m_faults->arm(HapticOperation::PlayerPause, failure);
        m_faults->arm(HapticOperation::PlayerResume, failure);
        m_module->pauseVibration();
        m_module->resumeVibration();
        // One second lies inside the 5-second event, so no change is due by itself. An end or a
        // second start would mean that the pause or the resume had taken effect.
        EXPECT_TRUE(quietFor(1)); // the failed pause held nothing
    }
    {
        SCOPED_TRACE("engine stop: rejected with the service's message, player cancelled, engine kept");
        m_faults->arm(HapticOperation::EngineStop, failure);
        expectRejected(stop(), HapticEngine::kUnableToStopEngine, "service says no");
        // The rejected stop still ended the pattern, because the player's cancel does not depend
        // on the engine stopping.
        EXPECT_TRUE(allEnded(m_felt->changes()));
        EXPECT_EQ(m_module->engine(), engine);
    }
    {
        SCOPED_TRACE("a failing cancel leaves the pattern playing; nothing reported");
        ASSERT_TRUE(vibrate(continuousPattern(5), true).resolved);
        m_clock->settle();
        ASSERT_EQ(countOf(m_felt->changes(), Kind::Start), 3u);
        // With both faults armed, neither the cancel nor the engine stop takes effect, and the
        // promise carries only the code for the stop.
        m_faults->arm(HapticOperation::PlayerCancel, failure);
        m_faults->arm(HapticOperation::EngineStop, failure);
        expectRejected(stop(), HapticEngine::kUnableToStopEngine, "service says no");
        // Quiet here means that no end arrived, not that nothing is felt: the event is one second
        // into its five and its start is still unmatched.
        EXPECT_TRUE(quietFor(1));
        EXPECT_FALSE(allEnded(m_felt->changes()));
        // Both faults are spent by now, so the same request goes through and ends the pattern.
        EXPECT_TRUE(stop().resolved);
        EXPECT_TRUE(allEnded(m_felt->changes()));
    }
}

} // namespace
