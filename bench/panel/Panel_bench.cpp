// The app's haptic event path with the live panel off, on with no page, and
// on with a page connected (a WebSocket client reading every frame), at
// 10,000 haptic changes a second: what each change costs the thread that
// makes it (its own CPU time, so other threads and the pacing do not count),
// and, with a page, how long a change takes to reach the page's socket.
//
// The path is the app's: a trace output writing its line to a stream (the
// app's stderr; here /dev/null) and handing the change to the process's
// watcher when one is set.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "HapticTraceOutput.h"
#include "Samples.h"
#include "PanelClient.h"
#include "PanelServer.h"

namespace {

constexpr int kPerSecond = 10000;
constexpr int kChangesPerRun = 6000; // 0.6 s per iteration, 0.2 s of each case

double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

struct PageFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("panel-bench-" + std::to_string(::getpid()));
    PageFolder()
    {
        std::filesystem::create_directories(path);
        for (const char* name : {"index.html", "panel.js", "panel.css"})
            std::ofstream(path / name) << name;
    }
    ~PageFolder() { std::filesystem::remove_all(path); }
};

// One panel server, optionally with a page reading every frame.
struct Panel {
    std::unique_ptr<panel::PanelServer> server;
    std::unique_ptr<paneltest::Page> page;
    std::thread reader;

    Panel(const std::filesystem::path& folder, bool withPage,
          std::function<void(const panel::PanelFrame&)> sent = {})
    {
        panel::PanelServer::Options options;
        options.token = panel::PanelToken::fromText("token");
        options.pageFolder = folder;
        auto started = panel::PanelServer::start(std::move(options));
        server = std::move(std::get<std::unique_ptr<panel::PanelServer>>(started));
        if (sent)
            server->setSentObserver(std::move(sent));
        if (!withPage)
            return;
        const std::string host = "127.0.0.1:" + std::to_string(server->port());
        page = std::make_unique<paneltest::Page>(server->port(), "/ws?token=token", host, "http://" + host);
        reader = std::thread([this] {
            paneltest::beast::flat_buffer buffer;
            paneltest::beast::error_code ec;
            while (!ec) {
                page->ws.read(buffer, ec);
                buffer.consume(buffer.size());
            }
        });
    }
    ~Panel()
    {
        if (page) {
            paneltest::beast::error_code ec;
            page->ws.next_layer().shutdown(paneltest::tcp::socket::shutdown_both, ec);
        }
        server->stop();
        if (reader.joinable())
            reader.join();
    }
};

// The three cases take turns in short blocks within one run, so the
// machine's load drifts over all of them alike and their ratios hold on a
// shared machine: off (no watcher set: the app's path when the panel is
// off), on with no page, on with a page reading.
void BM_EventPath(benchmark::State& state)
{
    constexpr int kModes = 3;
    constexpr int kBlock = 200; // changes per turn: 20 ms
    std::FILE* sink = std::fopen("/dev/null", "w");
    HapticTraceOutput device("device", sink);
    PageFolder folder;
    std::mutex latencyMutex;
    std::vector<double> latencies;
    Panel noPage(folder.path, false);
    Panel withPage(folder.path, true, [&](const panel::PanelFrame& frame) {
        auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(latencyMutex);
        for (auto t : frame.queuedAt)
            latencies.push_back(std::chrono::duration<double, std::micro>(now - t).count());
    });
    HapticTraceWatcher* watchers[kModes] = {nullptr, noPage.server->feed().get(), withPage.server->feed().get()};

    HapticChange change{HapticChange::Kind::Start, {}, 0, "HapticContinuous", 0.8f, 0.4f, 0.5};
    double cpuUs[kModes] = {};
    std::int64_t changes[kModes] = {};
    std::int64_t pageChanges = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < kChangesPerRun / kBlock; ++turn) {
            const int mode = turn % kModes;
            HapticTraceOutput::setProcessWatcher(watchers[mode]);
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < kBlock; i += 10) {
                // Ten changes a millisecond: 10,000 a second.
                std::this_thread::sleep_until(next);
                next += std::chrono::milliseconds(1);
                double before = threadCpuUs();
                for (int j = 0; j < 10; ++j) {
                    change.kind = (j & 1) ? HapticChange::Kind::End : HapticChange::Kind::Start;
                    change.eventId = static_cast<std::uint64_t>(changes[mode] + j);
                    change.time = std::chrono::steady_clock::now();
                    device.apply(change);
                }
                cpuUs[mode] += threadCpuUs() - before;
                changes[mode] += 10;
            }
            if (mode == 2)
                pageChanges += kBlock;
        }
    }
    HapticTraceOutput::setProcessWatcher(nullptr);
    std::fclose(sink);
    double perChange[kModes];
    for (int m = 0; m < kModes; ++m)
        perChange[m] = cpuUs[m] / static_cast<double>(changes[m]);
    state.counters["off_us"] = perChange[0];
    state.counters["on_us"] = perChange[1];
    state.counters["page_us"] = perChange[2];
    state.counters["on_ratio"] = perChange[1] / perChange[0];
    state.counters["page_ratio"] = perChange[2] / perChange[0];
    state.counters["changes_per_s"] = kPerSecond;
    std::lock_guard lock(latencyMutex);
    state.counters["p50_latency_us"] = percentile(latencies, 0.5);
    state.counters["p99_latency_us"] = percentile(latencies, 0.99);
    state.counters["sent_fraction"] = static_cast<double>(latencies.size()) / static_cast<double>(pageChanges);
}
BENCHMARK(BM_EventPath)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
