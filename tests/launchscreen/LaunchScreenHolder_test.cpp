#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DispatchQueue.h"
#include "LaunchScreenHolder.h"
#include "ManualHostClock.h"
#include "NSNotificationCenter.h"
#include "RunLoop.h"
#include "ScriptHarness.h"
#include "ScriptHost.h"
#include "ServiceLog.h"

using namespace std::chrono_literals;

namespace {

// The main loop on a clock the test steps: the wait's slices and its report
// come only as the test moves time.
class LaunchScreenHolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        RunLoop::main().setClockForTesting(m_clock);
        RunLoop::main().resetStop();
        LaunchScreenHolder::resetForTesting();
    }
    void TearDown() override
    {
        if (m_helper.joinable())
            m_helper.join();
        RunLoop::main().resetStop();
        LaunchScreenHolder::resetForTesting();
        RunLoop::main().setClockForTesting(nullptr);
    }
    // Runs `action` on another thread once show is waiting: a main-queue
    // task only runs inside its wait.
    void whileShowing(std::function<void()> action)
    {
        DispatchQueue::main().async([this, action = std::move(action)] { m_helper = std::thread(action); });
    }
    std::shared_ptr<ManualHostClock> m_clock = std::make_shared<ManualHostClock>();
    std::thread m_helper;
};

} // namespace

TEST_F(LaunchScreenHolderTest, ShowAfterHideReturnsAtOnce)
{
    LaunchScreenHolder::hide();
    RunLoop::main().runUntil(m_clock->now());
    ASSERT_TRUE(LaunchScreenHolder::isHidden());
    // A hidden holder does not turn the loop: a task posted now stays queued.
    bool ran = false;
    DispatchQueue::main().async([&] { ran = true; });
    LaunchScreenHolder::show();
    EXPECT_FALSE(ran);
    RunLoop::main().runUntil(m_clock->now());
    EXPECT_TRUE(ran);
}

// Every way the wait can end, each from outside the main thread.
TEST_F(LaunchScreenHolderTest, EachHideEndsTheWait)
{
    struct Case {
        const char* name;
        std::function<void()> action;
        bool hidden; // the flag afterwards
    };
    const Case cases[] = {
        {"hide from another thread", [] { LaunchScreenHolder::hide(); }, true},
        {"the script failed to load",
         [] {
             // The host posts it from the main queue.
             DispatchQueue::main().async([] {
                 NSNotificationCenter::defaultCenter().postNotificationName(
                     scripthost::kJavaScriptDidFailToLoadNotification);
             });
         },
         true},
        {"hide twice", [] { LaunchScreenHolder::hide(); LaunchScreenHolder::hide(); }, true},
        // Ctrl-C during the launch: the process must be able to end.
        {"the main run loop is stopped", [] { RunLoop::main().stop(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        bool mainWorkRan = false;
        DispatchQueue::main().async([&] { mainWorkRan = true; });
        whileShowing(c.action);
        LaunchScreenHolder::show(); // a hang here fails the test by its timeout
        m_helper.join();
        EXPECT_TRUE(mainWorkRan) << "the wait turns the main loop";
        RunLoop::main().resetStop();
        RunLoop::main().runUntil(m_clock->now());
        EXPECT_EQ(LaunchScreenHolder::isHidden(), c.hidden);
        TearDown();
    }
}

// End to end, on the monotonic clock: the harness waits on the real host.
TEST_F(LaunchScreenHolderTest, ScriptHidesThroughTheLaunchScreenModule)
{
    RunLoop::main().setClockForTesting(nullptr);
    testsupport::ScriptHarness harness(
        "if (!host.modules.LaunchScreen) throw new Error('LaunchScreen module missing');\n");
    auto r = harness.eval("typeof host.modules.LaunchScreen.hide");
    EXPECT_EQ(r.value, "function");
    whileShowing([&] { harness.host().evaluate("host.modules.LaunchScreen.hide()", "hide.js"); });
    LaunchScreenHolder::show();
    m_helper.join(); // before the harness goes
    EXPECT_TRUE(LaunchScreenHolder::isHidden());
}

// A script that never hides the launch screen: the wait goes on, and says
// once, after kStillWaitingAfter, that it is still waiting and why.
TEST_F(LaunchScreenHolderTest, ALongWaitIsReportedOnceAndGoesOn)
{
    std::vector<std::string> lines;
    auto previous = setServiceLogSink([&](const std::string& service, const std::string& text) {
        if (service == "launch-screen")
            lines.push_back(text);
    });
    auto stillWaiting = [&] {
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("still waiting") != std::string::npos; });
    };
    std::vector<long> seen; // reports seen at each step
    DispatchQueue::main().async([&] {
        LaunchScreenHolder::noteHeldURL();
        m_clock->advance(LaunchScreenHolder::kStillWaitingAfter - 1ms);
        DispatchQueue::main().async([&] {
            seen.push_back(stillWaiting());
            m_clock->advance(2ms);
            DispatchQueue::main().async([&] {
                seen.push_back(stillWaiting());
                m_clock->advance(10 * LaunchScreenHolder::kStillWaitingAfter);
                DispatchQueue::main().async([&] {
                    seen.push_back(stillWaiting());
                    LaunchScreenHolder::hide();
                });
            });
        });
    });
    LaunchScreenHolder::show();
    setServiceLogSink(previous);

    EXPECT_EQ(seen, (std::vector<long>{0, 1, 1}));
    EXPECT_TRUE(LaunchScreenHolder::isHidden());
    auto report = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.find("still waiting") != std::string::npos; });
    ASSERT_NE(report, lines.end());
    EXPECT_NE(report->find("LaunchScreen.hide()"), std::string::npos) << *report;
    EXPECT_NE(report->find("the 1 URL(s) held until then"), std::string::npos) << *report;
}

// URLs opened while the launch waits are held until it ends: a wait that
// ends without a hide (a run that ended first) says how many and why; one
// that ends with the hide lets them through and says nothing of them.
TEST_F(LaunchScreenHolderTest, URLsHeldByAWaitThatEndsWithoutAHideAreSaid)
{
    struct Case {
        const char* name;
        int held;
        std::function<void()> end;
        const char* says; // null: nothing of held URLs
    };
    const Case cases[] = {
        {"stopped with two held", 2, [] { RunLoop::main().stop(); }, "2 URL(s) held: the launch screen was never hidden"},
        {"stopped with none held", 0, [] { RunLoop::main().stop(); }, nullptr},
        {"hidden with one held", 1, [] { LaunchScreenHolder::hide(); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<std::string> lines;
        auto previous = setServiceLogSink([&](const std::string& service, const std::string& text) {
            if (service == "launch-screen")
                lines.push_back(text);
        });
        DispatchQueue::main().async([held = c.held] {
            for (int i = 0; i < held; ++i)
                LaunchScreenHolder::noteHeldURL();
        });
        whileShowing(c.end);
        LaunchScreenHolder::show();
        m_helper.join();
        setServiceLogSink(previous);
        auto said = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& line) { return line.find("URL(s) held") != std::string::npos; });
        if (!c.says) {
            EXPECT_EQ(said, lines.end()) << *said;
        } else {
            ASSERT_NE(said, lines.end());
            EXPECT_NE(said->find(c.says), std::string::npos) << *said;
            EXPECT_NE(said->find("LaunchScreen.hide()"), std::string::npos) << *said;
        }
        TearDown();
    }
}
