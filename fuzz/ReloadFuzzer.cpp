// Reloads of a running script host in the middle of its traffic: calls whose
// answers come later, callbacks a module holds and calls after the reload,
// events sent from a module, timers, intervals and microtasks. The bytes
// choose the traffic, how long it runs, and when the reloads come.
//
// Checked (besides AddressSanitizer and UBSan on every step): nothing of a
// context runs once its reload has returned (no console line of an older
// generation appears after it), every reload loads the bundle, and after the
// last one a call makes the whole trip in the fresh context.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "RunLoop.h"
#include "ScriptHarness.h"

namespace {

constexpr fuzzing::Check check{"reload fuzzer"};

testsupport::ScriptHarness& harness()
{
    static auto* made = new testsupport::ScriptHarness(
        "host.registerComponent('brivana', function () { console.log('component of ' + globalThis.generation); });\n");
    return *made;
}

std::size_t linesOf(int generation)
{
    std::size_t n = 0;
    std::string mark = "of " + std::to_string(generation);
    for (auto& line : harness().console())
        n += line.text.size() >= mark.size() && line.text.compare(line.text.size() - mark.size(), mark.size(), mark) == 0;
    return n;
}

// Traffic of one script turn, chosen by the bytes; every line it logs ends
// "of <generation>".
std::string traffic(FuzzedDataProvider& data)
{
    std::string script = "{ const T = host.modules.FuzzTraffic; const g = globalThis.generation;\n"
                         "  const log = (what) => console.log(what + ' of ' + g);\n";
    int pieces = data.ConsumeIntegralInRange(1, 12);
    for (int i = 0; i < pieces; ++i) {
        int n = data.ConsumeIntegralInRange(0, 20);
        std::string ns = std::to_string(n);
        switch (data.ConsumeIntegralInRange(0, 7)) {
        case 0:
            script += "for (let i = 0; i < " + ns + "; ++i) T.later(i % 7, [i, {deep: [i]}]).then(v => log('answer'));\n";
            break;
        case 1:
            script += "for (let i = 0; i < " + ns + "; ++i) T.hold((...a) => log('held'));\n";
            break;
        case 2:
            script += "host.events.addListener('FuzzTraffic', 'tick', b => { log('tick'); queueMicrotask(() => T.later(1, b)); });\n"
                      "T.emit(" + ns + ");\n";
            break;
        case 3:
            script += "setTimeout(() => { log('timeout'); T.emit(1); }, " + ns + ");\n";
            break;
        case 4:
            script += "{ let k = 0; const id = setInterval(() => { log('interval'); if (++k > " + ns + ") clearInterval(id); }, 0); }\n";
            break;
        case 5:
            script += "T.fireHeld([" + ns + "]);\n";
            break;
        case 6:
            script += "for (let i = 0; i < " + ns + "; ++i) queueMicrotask(() => T.later(0, 'm').then(() => log('microtask')));\n";
            break;
        case 7:
            script += "{ const sub = host.events.addListener('FuzzTraffic', 'tick', () => log('removed')); sub.remove(); }\n";
            break;
        }
    }
    return script + "}\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    static int generation = 0;
    auto& h = harness();
    auto& host = h.host();
    static bool running = [&] {
        host.runApplication("brivana", host::Object());
        return true;
    }();
    (void)running;
    auto setGeneration = [&] { host.evaluate("globalThis.generation = " + std::to_string(generation) + ";", "generation.js"); };
    setGeneration();

    int steps = data.ConsumeIntegralInRange(1, 16);
    for (int step = 0; step < steps && data.remaining_bytes() > 0; ++step) {
        switch (data.ConsumeIntegralInRange(0, 3)) {
        case 0:
            host.evaluate(traffic(data), "traffic.js");
            break;
        case 1: {
            auto by = std::chrono::microseconds(data.ConsumeIntegralInRange(0, 3000));
            RunLoop::main().runUntil(RunLoop::main().now() + by);
            break;
        }
        case 2:
            // Held callbacks and events, called from the module's side.
            if (auto module = h.module("FuzzTraffic"))
                host.evaluate("host.modules.FuzzTraffic.fireHeld(['late']); host.modules.FuzzTraffic.emit(3);", "poke.js");
            break;
        case 3: {
            bool loaded = false;
            bool done = false;
            std::mutex mutex;
            host.reload([&](const scripthost::ScriptHost::ReloadOutcome& outcome) {
                std::lock_guard lock(mutex);
                loaded = outcome.loaded;
                done = true;
            });
            // The old context is gone once reload returns: its lines are all in.
            std::size_t old = linesOf(generation);
            ++generation;
            setGeneration();
            RunLoop::main().runUntilCondition(
                [&] {
                    std::lock_guard lock(mutex);
                    return done;
                },
                std::chrono::seconds(30));
            std::lock_guard lock(mutex);
            check(done && loaded, "a reload of a good bundle did not load");
            RunLoop::main().runUntil(RunLoop::main().now() + std::chrono::milliseconds(1));
            check(linesOf(generation - 1) == old, "the context before a reload ran after it");
            break;
        }
        }
    }
    auto r = h.evalAsync("return await host.modules.FuzzTraffic.later(2, 'fresh');", std::chrono::seconds(30));
    check(r.ok && r.value == "fresh", "a call after the traffic did not make the trip", r.text);
    return 0;
}
