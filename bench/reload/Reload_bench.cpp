// Reload on change, measured in one run beside its floors.
//
// BM_ReloadBesideColdStart: the sample bundle, its root component marked so
// the bench sees it run. A cold start is the app started on the bundle as a
// user starts it (the launcher), from the spawn to the component running.
// A reload is the same bundle saved again (a new file renamed over it, as
// bundlers do) while the app runs with --watch, from the rename to the
// component running again: the watcher's quiet period, the old context's
// teardown and the new one's start. Cold starts and reloads alternate, so a
// drifting machine load hits both alike. Aim: reload_ms ≤ 0.3 × cold_ms.
//
// BM_ReloadMemoryBesideContextFloor: resident memory after kReloads reloads
// of a script host on a small bundle, per reload, beside the engine's own
// growth per context created, run and released kReloads times. Both are
// measured after a warm-up of the same work. Aim: about the floor's.
#include <benchmark/benchmark.h>

#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "ChildProcess.h"
#include "Samples.h"
#include "RunLoop.h"
#include "ScriptHarness.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kRunning = "bench: component running";
constexpr int kReloads = 1000;

// The sample bundle, its components wrapped so each run logs kRunning.
std::string markedBundle()
{
    std::ifstream in(BRIVANA_SAMPLE_BUNDLE);
    std::stringstream sample;
    sample << in.rdbuf();
    return std::string("{ const register = host.registerComponent;\n"
                       "  host.registerComponent = function (name, component) {\n"
                       "    return register.call(host, name, function () {\n"
                       "      const made = component.apply(this, arguments);\n"
                       "      console.log('") + kRunning + "');\n"
                       "      return made; }); }; }\n" + sample.str();
}

struct Folder {
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brivana-reload-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

void save(const std::filesystem::path& bundle, const std::string& text)
{
    auto next = bundle.string() + ".next";
    std::ofstream(next) << text;
    std::filesystem::rename(next, bundle);
}

void BM_ReloadBesideColdStart(benchmark::State& state)
{
    Folder folder;
    auto bundle = folder.path / "main.jsbundle";
    const std::string text = markedBundle();
    std::ofstream(bundle) << text;
    // Neither run may reach a running copy of the app through its URL socket.
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + folder.path.string()};
    ChildProcess watching(BRIVANA_APP_EXECUTABLE, {"--watch", "--bundle", bundle.string()}, environment);
    if (watching.waitForLine(kRunning, 60s).count() < 0)
        return state.SkipWithError(("the watching app did not start: " + watching.output()).c_str());

    std::vector<double> coldMs, reloadMs;
    int saved = 0;
    for (auto _ : state) {
        {
            ChildProcess cold(BRIVANA_APP_EXECUTABLE, {"--bundle", bundle.string()}, environment);
            auto took = cold.waitForLine(kRunning, 60s);
            if (took.count() < 0)
                return state.SkipWithError(("a cold start did not run: " + cold.output()).c_str());
            coldMs.push_back(took.count());
        }
        // Saved with a new comment, so the file really changes.
        auto before = ChildProcess::Clock::now();
        save(bundle, text + "\n// save " + std::to_string(++saved) + "\n");
        auto took = watching.waitForLine(kRunning, 60s);
        if (took.count() < 0)
            return state.SkipWithError(("a reload did not run: " + watching.output()).c_str());
        auto ranAt = watching.started() + std::chrono::duration_cast<ChildProcess::Clock::duration>(took);
        double ms = std::chrono::duration<double, std::milli>(ranAt - before).count();
        reloadMs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["reload_ms"] = median(reloadMs);
    state.counters["cold_ms"] = median(coldMs);
    state.counters["ratio"] = median(reloadMs) / median(coldMs);
}

double residentKiB()
{
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

const char* const kSmallBundle = R"(
globalThis.state = { list: Array.from({ length: 1000 }, (_, i) => ({ i })) };
setInterval(() => {}, 1000);
host.registerComponent('brivana', function () { return state.list.length; });
)";

void reloadOnce(scripthost::ScriptHost& host)
{
    bool done = false;
    std::mutex mutex;
    host.reload([&](const scripthost::ScriptHost::ReloadOutcome&) {
        std::lock_guard lock(mutex);
        done = true;
    });
    RunLoop::main().runUntilCondition(
        [&] {
            std::lock_guard lock(mutex);
            return done;
        },
        30s);
}

void contextOnce()
{
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    JSStringRef source = JSStringCreateWithUTF8CString("globalThis.state = { list: Array.from({ length: 1000 }, (_, i) => ({ i })) };");
    JSEvaluateScript(ctx, source, nullptr, nullptr, 1, nullptr);
    JSStringRelease(source);
    JSGlobalContextRelease(ctx);
}

void BM_ReloadMemoryBesideContextFloor(benchmark::State& state)
{
    for (auto _ : state) {
        // The floor first, in a process that has no script host yet.
        for (int i = 0; i < 50; ++i)
            contextOnce();
        double floorBefore = residentKiB();
        for (int i = 0; i < kReloads; ++i)
            contextOnce();
        double floorPer = (residentKiB() - floorBefore) / kReloads;

        testsupport::ScriptHarness harness(kSmallBundle);
        harness.host().runApplication("brivana", host::Object());
        for (int i = 0; i < 50; ++i)
            reloadOnce(harness.host());
        double before = residentKiB();
        auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < kReloads; ++i)
            reloadOnce(harness.host());
        double per = (residentKiB() - before) / kReloads;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        state.counters["reload_kib_per"] = per;
        state.counters["context_kib_per"] = floorPer;
        state.counters["reload_ms_each"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count() / kReloads;
    }
}

} // namespace

BENCHMARK(BM_ReloadBesideColdStart)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadMemoryBesideContextFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    RunLoop::main(); // the script host's main queue is this thread's
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
