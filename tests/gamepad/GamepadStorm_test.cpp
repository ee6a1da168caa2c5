// Everything at once: controllers come and go on the layer's thread, a
// second thread posts notifications of its own, the script's calls arrive on
// the method queue, where the loop's timer wakes on the monotonic clock, and
// the main thread runs its steps. Meant for
// ThreadSanitizer (the suites run under it in CI); here it checks that every
// call settles and that the final stop leaves nothing looping.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "GamepadFixture.h"
#include "NSNotificationCenter.h"
#include "VirtualGamepad.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {

struct CountingSink : host::PromiseSink {
    explicit CountingSink(std::atomic<int>& settled) : settled(settled) {}
    void resolve(host::Value) override { settled.fetch_add(1); }
    void reject(host::Rejection) override { settled.fetch_add(1); }
    std::atomic<int>& settled;
};

} // namespace

TEST_F(GamepadModuleTest, AStormOfConnectsDisconnectsLoopsAndStopsSettlesEveryCallAndEndsStopped)
{
    // Real time: loop restarts race everything else.
    makeModule(std::make_shared<GamepadVibration>(), HostClock::steady());
    listen();
    constexpr int kHotplugs = 30;
    constexpr int kPosts = 200;
    constexpr int kCalls = 300;

    std::atomic<bool> hotplugDone{false}, postsDone{false};
    std::thread hotplug([&] {
        std::mt19937 random(1);
        std::vector<std::unique_ptr<VirtualGamepad>> pads;
        for (int i = 0; i < kHotplugs; ++i) {
            pads.push_back(std::make_unique<VirtualGamepad>(
                VirtualGamepad::Options{.name = "Storm Pad " + std::to_string(i % 3), .rumble = i % 4 != 3}));
            if (pads.size() > 2)
                pads.erase(pads.begin() + random() % pads.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
        }
        pads.clear();
        hotplugDone = true;
    });
    std::thread poster([&] {
        std::mt19937 random(2);
        auto& center = NSNotificationCenter::defaultCenter();
        std::vector<std::shared_ptr<GCController>> mine = {
            std::make_shared<GCController>("Posted Pad", nullptr), std::make_shared<GCController>(std::nullopt, nullptr)};
        for (int i = 0; i < kPosts; ++i) {
            auto& c = mine[random() % mine.size()];
            switch (random() % 3) {
            case 0: center.postNotificationName(GCControllerDidConnectNotification, c); break;
            case 1: center.postNotificationName(GCControllerDidDisconnectNotification, c); break;
            default: center.postNotificationName(GCControllerDidConnectNotification, nullptr); break;
            }
            if (i % 20 == 0)
                std::this_thread::sleep_for(1ms);
        }
        postsDone = true;
    });

    std::atomic<int> settled{0};
    int promises = 0;
    std::atomic<int> names{0};
    int nameCalls = 0;
    std::mt19937 random(3);
    auto shortLoop = *host::JSONDocument::parse(host::toJSONText(patternOf({{1, 0.3, 0, 0.01}, {0.5, 0.8, 0.01, 0.01}})));
    for (int i = 0; i < kCalls; ++i) {
        auto blocks = host::makePromiseHandlers(std::make_unique<CountingSink>(settled));
        switch (random() % 5) {
        case 0:
        case 1:
            ++promises;
            m_queue->async([this, blocks, shortLoop] { m_module->vibrateInLoop(shortLoop, blocks.resolve, blocks.reject); });
            break;
        case 2:
            ++promises;
            m_queue->async([this, blocks] { m_module->stopVibration(blocks.resolve, blocks.reject); });
            break;
        case 3: {
            struct NameSink : host::CallbackSink {
                explicit NameSink(std::atomic<int>& n) : n(n) {}
                void invoke(host::Value) override { n.fetch_add(1); }
                std::atomic<int>& n;
            };
            ++nameCalls;
            auto cb = host::Callback(std::make_shared<NameSink>(names));
            m_queue->async([this, cb] { m_module->getCurrentlyConnectedGamepadName(cb); });
            break;
        }
        default:
            m_queue->async([this] { m_module->startObserving(); });
            break;
        }
        // Let the main thread run its steps between bursts.
        if (i % 10 == 0)
            pumpMain(2ms);
    }

    EXPECT_TRUE(RunLoop::main().runUntilCondition(
        [&] { return hotplugDone && postsDone && settled.load() == promises && names.load() == nameCalls; }, 60s))
        << settled.load() << " of " << promises << " promises settled, " << names.load() << " of " << nameCalls
        << " callbacks called";
    hotplug.join();
    poster.join();

    // Whatever the storm left behind, a stop ends it.
    auto last = stopVibration();
    EXPECT_TRUE(last.resolved);
    pumpMain(100ms);
    EXPECT_FALSE(looping());
}
