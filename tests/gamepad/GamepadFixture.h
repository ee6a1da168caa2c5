#pragma once
// Shared set-up of the GamepadVibration tests: a module attached as the
// script host attaches it (a serial method queue, a channel that records
// the events it sends), calls made on that queue, and pattern dictionaries.
// The method queue is on a clock the test steps, so the loop restarts only
// when the test moves time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DispatchQueue.h"
#include "GCController.h"
#include "GamepadVibration.h"
#include "ManualHostClock.h"
#include "PromiseRecorder.h"
#include "RunLoop.h"

namespace testsupport {

class RecordingChannel : public host::ScriptChannel {
public:
    struct Event {
        std::string module;
        std::string name;
        std::optional<host::Value> body;
    };
    void sendEvent(const std::string& moduleName, const std::string& eventName, std::optional<host::Value> body) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({moduleName, eventName, std::move(body)});
        }
        m_cv.notify_all();
    }
    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<Event> named(const std::string& name) const
    {
        std::vector<Event> out;
        for (auto& e : events())
            if (e.name == name)
                out.push_back(e);
        return out;
    }
    bool waitForCount(const std::string& name, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return waitFor([&](auto& events) {
            return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                                     [&](auto& e) { return e.name == name; })) >= count;
        }, timeout);
    }
    bool waitFor(const std::function<bool(const std::vector<Event>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return done(m_events); });
    }
    // Waits for "controllerDidConnect" naming `name` (null for none).
    bool waitForConnectOf(const host::Value& name, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return waitFor([&](auto& events) {
            return std::any_of(events.begin(), events.end(), [&](auto& e) {
                return e.name == "controllerDidConnect" && e.body && host::memberOrNull(*e.body, "controllerName") == name;
            });
        }, timeout);
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

// A pattern dictionary of continuous events: {intensity, sharpness, start, length}.
struct Continuous {
    double intensity, sharpness, relativeTime, duration;
};
inline host::Value patternOf(std::initializer_list<Continuous> events)
{
    host::Array list;
    for (auto& e : events)
        list.push_back({{"eventType", {{"rawValue", "HapticContinuous"}}},
                        {"parameters",
                         {{{"parameterID", {{"rawValue", "HapticIntensity"}}}, {"value", e.intensity}},
                          {{"parameterID", {{"rawValue", "HapticSharpness"}}}, {"value", e.sharpness}}}},
                        {"relativeTime", e.relativeTime},
                        {"duration", e.duration}});
    return {{"hapticEvents", list}};
}

class GamepadModuleTest : public testing::Test {
protected:
    void SetUp() override { makeModule(std::make_shared<GamepadVibration>()); }
    void TearDown() override
    {
        // Leave no loop behind for the next test.
        if (m_module)
            stopVibration();
        // Pads of this test are gone from the layer before the next test observes it.
        RunLoop::main().runUntilCondition([] { return GCController::controllers().empty(); }, std::chrono::seconds(10));
        RunLoop::main().runUntil(RunLoop::Clock::now() + std::chrono::milliseconds(20));
    }

    // `clock` null: the test's stepped clock.
    void makeModule(std::shared_ptr<GamepadVibration> module, std::shared_ptr<HostClock> clock = nullptr)
    {
        m_channel = std::make_shared<RecordingChannel>();
        m_queue = DispatchQueue::makeSerial("GamepadVibration", clock ? std::move(clock) : m_clock);
        m_module = std::move(module);
        m_module->attach("GamepadVibration", m_channel, m_queue);
    }

    // What the host does when the script adds its first listener.
    void listen()
    {
        onQueue([&] { m_module->addListener("controllerDidConnect"); });
    }

    // Runs `f` on the method queue and waits for it, pumping the main loop
    // meanwhile unless told not to (to keep main-queue steps pending).
    void onQueue(std::function<void()> f, bool pumpMain = true)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_queue->async([f, done] {
            f();
            done->store(true);
        });
        if (pumpMain) {
            RunLoop::main().runUntilCondition([&] { return done->load(); }, std::chrono::seconds(10));
        } else {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done->load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(done->load());
    }

    Settlement vibrateInLoop(host::Value pattern, bool pumpMain = true)
    {
        // The module reads the parsed text, as the bridge hands it over.
        auto document = *host::JSONDocument::parse(host::toJSONText(pattern));
        return settle([&](host::PromiseHandlers b) { m_module->vibrateInLoop(document, b.resolve, b.reject); }, pumpMain);
    }
    Settlement stopVibration(bool pumpMain = true)
    {
        return settle([&](host::PromiseHandlers b) { m_module->stopVibration(b.resolve, b.reject); }, pumpMain);
    }
    // The module's state lives on its method queue: read it there.
    bool looping()
    {
        bool answer = false;
        onQueue([&] { answer = m_module->isLooping(); }, /*pumpMain=*/false);
        return answer;
    }
    host::Value currentName()
    {
        auto sink = std::make_shared<CallbackRecorder>();
        onQueue([&] { m_module->getCurrentlyConnectedGamepadName(host::Callback(sink)); });
        return sink->arguments;
    }

    void pumpMain(std::chrono::milliseconds d) { RunLoop::main().runUntil(RunLoop::Clock::now() + d); }

    std::shared_ptr<ManualHostClock> m_clock = std::make_shared<ManualHostClock>();
    std::shared_ptr<RecordingChannel> m_channel;
    std::shared_ptr<DispatchQueue> m_queue;
    std::shared_ptr<GamepadVibration> m_module;

private:
    struct CallbackRecorder : host::CallbackSink {
        void invoke(host::Value args) override { arguments = std::move(args); ++calls; }
        host::Value arguments;
        int calls = 0;
    };
    Settlement settle(const std::function<void(host::PromiseHandlers)>& call, bool pumpMain)
    {
        PromiseRecorder recorder;
        auto blocks = recorder.blocks();
        onQueue([&] { call(blocks); }, pumpMain);
        std::optional<Settlement> result;
        if (pumpMain) {
            result = recorder.wait(std::chrono::seconds(10));
        } else {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!(result = recorder.result()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(result) << "the promise never settled";
        return result.value_or(Settlement{});
    }
};

} // namespace testsupport
