#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DispatchQueue.h"
#include "LaunchScreenHolder.h"
#include "NSNotificationCenter.h"
#include "RunLoop.h"
#include "ScriptHarness.h"
#include "ScriptHost.h"
#include "ServiceLog.h"

using namespace std::chrono_literals;

namespace {

class LaunchScreenHolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        RunLoop::main().resetStop();
        LaunchScreenHolder::resetForTesting();
    }
    void TearDown() override
    {
        if (m_helper.joinable())
            m_helper.join();
        RunLoop::main().resetStop();
        LaunchScreenHolder::resetForTesting();
    }
    // Runs `action` on another thread a little after show has started waiting.
    void later(std::function<void()> action)
    {
        m_helper = std::thread([action = std::move(action)] {
            std::this_thread::sleep_for(150ms);
            action();
        });
    }
    std::thread m_helper;
};

} // namespace

TEST_F(LaunchScreenHolderTest, ShowAfterHideReturnsAtOnce)
{
    LaunchScreenHolder::hide();
    ASSERT_TRUE(RunLoop::main().runUntilCondition([] { return LaunchScreenHolder::isHidden(); }, 10s));
    // A hidden holder does not turn the loop: a task posted now stays queued.
    bool ran = false;
    DispatchQueue::main().async([&] { ran = true; });
    LaunchScreenHolder::show();
    EXPECT_FALSE(ran);
    RunLoop::main().runUntilCondition([&] { return ran; }, 10s);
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
        later(c.action);
        LaunchScreenHolder::show(); // a hang here fails the test by its timeout
        m_helper.join();
        EXPECT_TRUE(mainWorkRan) << "the wait turns the main loop";
        RunLoop::main().resetStop();
        RunLoop::main().runUntil(RunLoop::Clock::now() + 50ms);
        EXPECT_EQ(LaunchScreenHolder::isHidden(), c.hidden);
        TearDown();
    }
}

TEST_F(LaunchScreenHolderTest, ScriptHidesThroughTheLaunchScreenModule)
{
    testsupport::ScriptHarness harness(
        "if (!host.modules.LaunchScreen) throw new Error('LaunchScreen module missing');\n");
    auto r = harness.eval("typeof host.modules.LaunchScreen.hide");
    EXPECT_EQ(r.value, "function");
    later([&] { harness.host().evaluate("host.modules.LaunchScreen.hide()", "hide.js"); });
    LaunchScreenHolder::show();
    m_helper.join(); // before the harness goes
    EXPECT_TRUE(LaunchScreenHolder::isHidden());
}

// A script that never hides the launch screen: the wait goes on, and says
// once, after kStillWaitingAfter, that it is still waiting and why.
TEST_F(LaunchScreenHolderTest, ALongWaitIsReportedOnceAndGoesOn)
{
    // A clock that moves only when the test steps it.
    auto now = RunLoop::Clock::now();
    LaunchScreenHolder::setClockForTesting([&] { return now; });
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
        now += LaunchScreenHolder::kStillWaitingAfter - 1ms;
        DispatchQueue::main().async([&] {
            seen.push_back(stillWaiting());
            now += 2ms;
            DispatchQueue::main().async([&] {
                seen.push_back(stillWaiting());
                now += 10 * LaunchScreenHolder::kStillWaitingAfter;
                DispatchQueue::main().async([&] {
                    seen.push_back(stillWaiting());
                    LaunchScreenHolder::hide();
                });
            });
        });
    });
    LaunchScreenHolder::show();
    setServiceLogSink(previous);
    LaunchScreenHolder::setClockForTesting(nullptr);

    EXPECT_EQ(seen, (std::vector<long>{0, 1, 1}));
    EXPECT_TRUE(LaunchScreenHolder::isHidden());
    auto report = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.find("still waiting") != std::string::npos; });
    ASSERT_NE(report, lines.end());
    EXPECT_NE(report->find("LaunchScreen.hide()"), std::string::npos) << *report;
}
