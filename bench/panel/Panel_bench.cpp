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
#include <mutex>
#include <thread>

#include "HapticTraceOutput.h"
#include "Samples.h"
#include "PanelClient.h"
#include "PanelServer.h"

namespace {

constexpr int kPerSecond = 10000;
constexpr int kChangesPerRun = 5000; // half a second per iteration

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

// mode 0: off; 1: on, no page; 2: on, a page reading.
void BM_EventPath(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    std::FILE* sink = std::fopen("/dev/null", "w");
    HapticTraceOutput device("device", sink);
    PageFolder folder;
    std::unique_ptr<panel::PanelServer> server;
    std::unique_ptr<paneltest::Page> page;
    std::thread reader;
    std::mutex latencyMutex;
    std::vector<double> latencies;
    if (mode > 0) {
        panel::PanelServer::Options options;
        options.token = panel::PanelToken::fromText("token");
        options.pageFolder = folder.path;
        auto started = panel::PanelServer::start(std::move(options));
        server = std::move(std::get<std::unique_ptr<panel::PanelServer>>(started));
        HapticTraceOutput::setProcessWatcher(server->feed().get());
        server->setSentObserver([&](const panel::PanelFrame& frame) {
            auto now = std::chrono::steady_clock::now();
            std::lock_guard lock(latencyMutex);
            for (auto t : frame.queuedAt)
                latencies.push_back(std::chrono::duration<double, std::micro>(now - t).count());
        });
    }
    if (mode == 2) {
        const std::string host = "127.0.0.1:" + std::to_string(server->port());
        page = std::make_unique<paneltest::Page>(server->port(), "/ws?token=token", host, "http://" + host);
        reader = std::thread([&] {
            paneltest::beast::flat_buffer buffer;
            paneltest::beast::error_code ec;
            while (!ec) {
                page->ws.read(buffer, ec);
                buffer.consume(buffer.size());
            }
        });
    }

    HapticChange change{HapticChange::Kind::Start, {}, 0, "HapticContinuous", 0.8f, 0.4f, 0.5};
    double cpuUs = 0;
    std::int64_t changes = 0;
    for (auto _ : state) {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kChangesPerRun; i += 10) {
            // Ten changes a millisecond: 10,000 a second.
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(1);
            double before = threadCpuUs();
            for (int j = 0; j < 10; ++j) {
                change.kind = (j & 1) ? HapticChange::Kind::End : HapticChange::Kind::Start;
                change.eventId = static_cast<std::uint64_t>(changes + j);
                change.time = std::chrono::steady_clock::now();
                device.apply(change);
            }
            cpuUs += threadCpuUs() - before;
            changes += 10;
        }
    }
    HapticTraceOutput::setProcessWatcher(nullptr);
    if (page) {
        paneltest::beast::error_code ec;
        page->ws.next_layer().shutdown(paneltest::tcp::socket::shutdown_both, ec);
    }
    if (server)
        server->stop();
    if (reader.joinable())
        reader.join();
    std::fclose(sink);
    state.counters["path_us"] = cpuUs / static_cast<double>(changes);
    state.counters["changes_per_s"] = kPerSecond;
    std::lock_guard lock(latencyMutex);
    if (mode == 2) {
        state.counters["p50_latency_us"] = percentile(latencies, 0.5);
        state.counters["p99_latency_us"] = percentile(latencies, 0.99);
        state.counters["sent_fraction"] = static_cast<double>(latencies.size()) / static_cast<double>(changes);
    }
}
BENCHMARK(BM_EventPath)->Arg(0)->Arg(1)->Arg(2)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
