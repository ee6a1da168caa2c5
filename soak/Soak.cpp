// Soak: one million bridge round trips, one hundred thousand events, and ten
// thousand connect/disconnect cycles of a virtual gamepad with a loop running
// on it, in one script host. Prints resident memory at the start, the middle
// and the end of each phase; after warm-up it should not grow beyond noise.
//
//   soak [round trips] [events] [gamepad cycles] [native cycles]
//   (defaults: 1000000 100000 10000 0)
// The last phase, off by default, plugs pads in and out with no script and
// no module, to tell growth of the controller layer and SDL from the host's.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "GCController.h"
#include "HapticDevice.h"
#include "HapticOutput.h"
#include "RunLoop.h"
#include "ScriptHarness.h"
#include "VirtualGamepad.h"

namespace {

using Clock = std::chrono::steady_clock;

double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void report(const char* phase, const char* when, long done, Clock::time_point since)
{
    double seconds = std::chrono::duration<double>(Clock::now() - since).count();
    std::printf("%-14s %-7s %9ld done  %8.1f s  resident %7.1f MB\n", phase, when, done, seconds, residentMB());
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& what, const testsupport::ScriptHarness::Result& r)
{
    std::fprintf(stderr, "soak: %s failed: %s\n", what.c_str(), r.text.c_str());
    std::exit(1);
}

long argument(int argc, char** argv, int i, long fallback)
{
    return argc > i ? std::strtol(argv[i], nullptr, 10) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    const long roundTrips = argument(argc, argv, 1, 1000000);
    const long events = argument(argc, argv, 2, 100000);
    const long cycles = argument(argc, argv, 3, 10000);
    const long nativeCycles = argument(argc, argv, 4, 0);

    RunLoop::main();
    // Rumble goes to the virtual pads; the device's own engine is not used.
    testsupport::ScriptHarness harness;
    auto start = Clock::now();
    report("start", "", 0, start);

    // 1. Round trips, in batches of 10,000 awaited one after another.
    {
        const long batch = 10000;
        auto since = Clock::now();
        for (long done = 0; done < roundTrips; done += batch) {
            auto r = harness.evalAsync("let sum = 0; for (let i = 0; i < " + std::to_string(batch) +
                                       "; ++i) sum += await host.modules.SoakProbe.echo({ i, text: 'x' }).then(v => v.i);"
                                       "return sum;", std::chrono::minutes(10));
            if (!r.ok)
                fail("round trips", r);
            if (done == 0)
                report("round trips", "warm", batch, since);
            if (done + batch == roundTrips / 2)
                report("round trips", "middle", done + batch, since);
        }
        report("round trips", "end", roundTrips, since);
    }

    // 2. Events, in bursts of 1,000, each burst heard in full before the next.
    {
        auto r = harness.evalAsync("globalThis.heard = 0; host.events.addListener('SoakProbe', 'tick', () => { ++heard; }); return true;");
        if (!r.ok)
            fail("listening", r);
        const long burst = 1000;
        auto since = Clock::now();
        for (long done = 0; done < events; done += burst) {
            r = harness.evalAsync("const target = heard + " + std::to_string(burst) + "; host.modules.SoakProbe.burst(" +
                                  std::to_string(burst) + "); while (heard < target) await new Promise(ok => setTimeout(ok, 1)); return heard;",
                                  std::chrono::minutes(10));
            if (!r.ok)
                fail("events", r);
            if (done + burst == events / 2)
                report("events", "middle", done + burst, since);
        }
        report("events", "end", events, since);
    }

    // 3. Controller hotplug with a loop running at each disconnect.
    if (cycles > 0) {
        auto r = harness.evalAsync(R"(
          globalThis.G = host.modules.GamepadVibration;
          globalThis.connects = 0; globalThis.disconnects = 0;
          host.events.addListener('GamepadVibration', 'controllerDidConnect', () => { ++connects; });
          host.events.addListener('GamepadVibration', 'controllerDidDisconnect', () => { ++disconnects; });
          globalThis.loop = { hapticEvents: [
            { eventType: { rawValue: 'HapticContinuous' }, relativeTime: 0, duration: 0.01,
              parameters: [{ parameterID: { rawValue: 'HapticIntensity' }, value: 1 }] },
            { eventType: { rawValue: 'HapticContinuous' }, relativeTime: 0.01, duration: 0.01,
              parameters: [{ parameterID: { rawValue: 'HapticIntensity' }, value: 0.3 }] }] };
          globalThis.waitFor = async (done) => { for (let i = 0; i < 5000 && !done(); ++i) await new Promise(ok => setTimeout(ok, 1)); return done(); };
          return true;)");
        if (!r.ok)
            fail("gamepad set-up", r);
        auto since = Clock::now();
        for (long i = 0; i < cycles; ++i) {
            VirtualGamepad pad({.name = "Soak Pad"});
            r = harness.evalAsync("if (!await waitFor(() => connects > " + std::to_string(i) +
                                  ")) throw new Error('no connect'); return await G.vibrateInLoop(loop);");
            if (!r.ok)
                fail("connect and loop", r);
            pad.detach();
            r = harness.evalAsync("if (!await waitFor(() => disconnects > " + std::to_string(i) +
                                  ")) throw new Error('no disconnect'); return true;");
            if (!r.ok)
                fail("disconnect", r);
            if (i == 0)
                report("gamepad", "warm", 1, since);
            if (i + 1 == cycles / 2)
                report("gamepad", "middle", i + 1, since);
        }
        r = harness.evalAsync("return await G.stopVibration();");
        report("gamepad", "end", cycles, since);
    }
    // 4. Hotplug through the controller layer alone.
    if (nativeCycles > 0) {
        auto since = Clock::now();
        auto seen = [](bool present) {
            return RunLoop::main().runUntilCondition([&] { return GCController::controllers().empty() != present; },
                                                     std::chrono::seconds(30));
        };
        for (long i = 0; i < nativeCycles; ++i) {
            VirtualGamepad pad({.name = "Soak Pad"});
            if (!seen(true))
                std::fprintf(stderr, "soak: native cycle %ld: no connect\n", i);
            pad.detach();
            if (!seen(false))
                std::fprintf(stderr, "soak: native cycle %ld: no disconnect\n", i);
            if (i + 1 == nativeCycles / 2)
                report("native plug", "middle", i + 1, since);
        }
        report("native plug", "end", nativeCycles, since);
    }
    report("total", "end", 0, start);
    return 0;
}
