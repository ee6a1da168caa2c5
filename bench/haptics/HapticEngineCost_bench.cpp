// What an engine costs while it plays: threads and resident memory added by
// N engines, each started with a player feeling a long event on the real
// clock, beside the floor of N serial dispatch queues that have each run one
// block (what any object that does its work on a queue of its own costs).
// Both are counted from /proc/self, before the engines are released.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <vector>

#include "CHHapticEngine.h"
#include "DispatchQueue.h"
#include "HapticRecordingOutput.h"

namespace {

double threadCount()
{
    double n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

double residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

struct Cost {
    double threads;
    double kib;
};

template<typename Make>
void reportCost(benchmark::State& state, Make make)
{
    const int n = static_cast<int>(state.range(0));
    Cost added{};
    for (auto _ : state) {
        double threads = threadCount();
        double kib = residentKiB();
        auto held = make(n);
        added = {threadCount() - threads, residentKiB() - kib};
    }
    state.counters["threads_per_item"] = added.threads / n;
    state.counters["kib_per_item"] = added.kib / n;
}

void BM_PlayingEngineCost(benchmark::State& state)
{
    NSError error;
    auto longEvent = CHHapticPattern::initWithEvents(
        {CHHapticEvent("HapticContinuous", {{"HapticIntensity", 0.5f}}, 0, 30)}, {}, &error);
    reportCost(state, [&](int n) {
        struct Playing {
            std::shared_ptr<HapticRecordingOutput> output = std::make_shared<HapticRecordingOutput>();
            std::shared_ptr<CHHapticEngine> engine;
            std::shared_ptr<CHHapticPatternPlayer> player;
        };
        std::vector<Playing> all(n);
        for (auto& p : all) {
            p.engine = CHHapticEngine::engineWithOutput(p.output);
            p.engine->startAndReturnError(nullptr);
            p.player = p.engine->createPlayerWithPattern(longEvent, nullptr);
            p.player->startAtTime(0, nullptr);
        }
        for (auto& p : all)
            p.output->waitForCount(1); // the start was felt: each engine has run
        return all;
    });
}
BENCHMARK(BM_PlayingEngineCost)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SerialQueueCostFloor(benchmark::State& state)
{
    reportCost(state, [](int n) {
        std::vector<std::shared_ptr<DispatchQueue>> queues;
        std::vector<std::future<void>> ran;
        for (int i = 0; i < n; ++i) {
            auto queue = DispatchQueue::makeSerial("floor");
            auto done = std::make_shared<std::promise<void>>();
            ran.push_back(done->get_future());
            queue->async([done] { done->set_value(); });
            queues.push_back(std::move(queue));
        }
        for (auto& r : ran)
            r.wait();
        return queues;
    });
}
BENCHMARK(BM_SerialQueueCostFloor)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
