// Startup of the app on the sample bundle, the way a user starts it (the
// launcher Brivana, which becomes Brivana-app), from the spawn of the process
// to the return of its launch callback (the application framework's
// "launched" line), beside the floor: a program that only creates a
// JavaScriptCore context and evaluates the same bundle ("ready").
//
// Each iteration launches both, one right after the other, the order
// swapped every time, so a machine whose load drifts slows both alike. After
// each launch the child idles for kIdle and its resident memory is read.
// The counters are medians over the iterations; the benchmark's own time is
// the app's launch (aim: within 1.3x of the floor's time and within 10 MB of
// its memory).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ChildProcess.h"
#include "Samples.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kIdle = 500ms;

// The app's URL socket and lock live in a folder of this run only, so a
// running copy of the app is neither reached nor disturbed.
std::string runtimeFolder()
{
    static std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "brivana-startup-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

struct Launch {
    double ms = -1;
    double residentMB = 0;
    std::string failure;
};

Launch launch(const std::string& executable, const std::vector<std::string>& args, const std::string& readyLine)
{
    ChildProcess child(executable, args, {"XDG_RUNTIME_DIR=" + runtimeFolder()});
    auto elapsed = child.waitForLine(readyLine, 60s);
    if (elapsed.count() < 0)
        return {.failure = "no \"" + readyLine + "\" line; output: " + child.output()};
    child.idle(kIdle);
    return {.ms = elapsed.count(), .residentMB = child.residentMB(), .failure = {}};
}

void BM_AppLaunchBesideFloor(benchmark::State& state)
{
    std::vector<double> appMs, floorMs, appMB, floorMB;
    bool appFirst = false;
    for (auto _ : state) {
        Launch app, floor;
        auto runApp = [&] { app = launch(BRIVANA_APP_EXECUTABLE, {}, "launched; the delegate answered"); };
        auto runFloor = [&] { floor = launch(BRIVANA_FLOOR_EXECUTABLE, {BRIVANA_SAMPLE_BUNDLE}, "ready"); };
        appFirst = !appFirst;
        if (appFirst) {
            runApp();
            runFloor();
        } else {
            runFloor();
            runApp();
        }
        if (!app.failure.empty() || !floor.failure.empty()) {
            state.SkipWithError(("app: " + app.failure + " floor: " + floor.failure).c_str());
            break;
        }
        state.SetIterationTime(app.ms / 1000.0);
        appMs.push_back(app.ms);
        floorMs.push_back(floor.ms);
        appMB.push_back(app.residentMB);
        floorMB.push_back(floor.residentMB);
    }
    if (appMs.empty())
        return;
    state.counters["app_ms"] = median(appMs);
    state.counters["floor_ms"] = median(floorMs);
    state.counters["ratio"] = median(appMs) / median(floorMs);
    state.counters["app_idle_mb"] = median(appMB);
    state.counters["floor_idle_mb"] = median(floorMB);
}

} // namespace

BENCHMARK(BM_AppLaunchBesideFloor)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
