// Startup of the app on the sample bundle, from the spawn of the process to
// the return of its launch callback (the application framework's "launched"
// line), beside the floor: a program that only creates a JavaScriptCore
// context and evaluates the same bundle ("ready"). Both run in this process's
// run, one launch after the other. After each launch the child idles for
// kIdle and its resident memory is read (aim: the app within 1.3x of the
// floor's time and within 10 MB of its memory).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ChildProcess.h"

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

void launch(benchmark::State& state, const std::string& executable, const std::vector<std::string>& args,
            const std::string& readyLine)
{
    double residentSum = 0;
    int launches = 0;
    for (auto _ : state) {
        ChildProcess child(executable, args, {"XDG_RUNTIME_DIR=" + runtimeFolder()});
        auto elapsed = child.waitForLine(readyLine, 60s);
        if (elapsed.count() < 0) {
            state.SkipWithError(("no \"" + readyLine + "\" line; output: " + child.output()).c_str());
            break;
        }
        state.SetIterationTime(elapsed.count() / 1000.0);
        child.idle(kIdle);
        residentSum += child.residentMB();
        ++launches;
    }
    // The launch time is the benchmark's own time (manual, per launch).
    if (launches > 0)
        state.counters["idle_resident_mb"] = residentSum / launches;
}

void BM_FloorContextAndBundle(benchmark::State& state)
{
    launch(state, BRIVANA_FLOOR_EXECUTABLE, {BRIVANA_SAMPLE_BUNDLE}, "ready");
}

void BM_AppLaunch(benchmark::State& state)
{
    launch(state, BRIVANA_APP_EXECUTABLE, {}, "launched; the delegate answered");
}

} // namespace

BENCHMARK(BM_FloorContextAndBundle)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppLaunch)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
