// Events and answers arriving in batches, interleaved with timers and with
// listeners added and removed while they arrive, in a running script host.
//
// The input is a plan: the script sends events (one by one or in bursts that
// span several batches and turns) and makes calls that resolve or reject;
// the first listener of event "a" runs the plan's steps for each event it
// sees (add a listener, some that throw; remove one; set or clear a timer;
// make a call). Checked against a model of the plan:
// - each "a" event reaches exactly the listeners the script had when it
//   arrived, in the order added, each once, with its body (or none); a
//   listener that throws stops none of the others; "b" reaches nobody;
// - the calls settle in the order made, each once, as planned;
// - every timer not cleared fires once, a cleared one at most once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "ScriptHarness.h"

namespace {

constexpr fuzzing::Check check{"delivery fuzzer"};

testsupport::ScriptHarness& harness()
{
    static auto* made = new testsupport::ScriptHarness();
    return *made;
}

host::Value bodyFrom(FuzzedDataProvider& provider, int index)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        return index;
    case 1:
        return host::Value(std::string("e") + std::to_string(index));
    case 2:
        return host::Object{{"n", index}, {"list", host::Array{index, "x"}}};
    case 3:
        return host::Array{};
    default:
        return nullptr; // a body of null, not no body
    }
}

struct Plan {
    host::Array sends;            // [kind, ...] steps run by the script at the start
    host::Array steps;            // per "a" event: the controller's steps
    std::vector<host::Value> aBodies; // per "a" event: its body, or "<none>"
    int calls = 0;
    std::vector<bool> callResolves;
    int timers = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    Plan plan;
    // The model: the listeners the script has, in the order added.
    std::vector<int> registered;
    std::vector<bool> throwing(1, false);
    host::Array expectedLog; // [id, event, body]
    auto planCall = [&](bool resolves) {
        plan.callResolves.push_back(resolves);
        return plan.calls++;
    };

    // Bounded so that one input runs in well under a second.
    constexpr int kMostEvents = 3000;
    constexpr std::size_t kMostListeners = 8;
    int sends = provider.ConsumeIntegralInRange<int>(1, 12);
    int aCount = 0;
    for (int s = 0; s < sends && provider.remaining_bytes() > 0 && aCount < kMostEvents; ++s) {
        int kind = provider.ConsumeIntegralInRange<int>(0, 3);
        if (kind == 0) {
            bool resolves = provider.ConsumeBool();
            int seq = planCall(resolves);
            plan.sends.push_back(host::Array{"call", seq, resolves});
            continue;
        }
        // A list of events, sent `times` times: a burst when long.
        host::Array events;
        int length = provider.ConsumeIntegralInRange<int>(1, 6);
        int times = kind == 3 ? provider.ConsumeIntegralInRange<int>(1, 400) : 1;
        std::vector<host::Value> listBodies;
        for (int i = 0; i < length; ++i) {
            bool toA = provider.ConsumeIntegralInRange<int>(0, 5) != 0;
            bool hasBody = provider.ConsumeIntegralInRange<int>(0, 3) != 0;
            host::Value body = hasBody ? bodyFrom(provider, aCount + i) : host::Value(nullptr);
            events.push_back(host::Array{toA ? "a" : "b", hasBody, body});
            if (toA)
                listBodies.push_back(hasBody ? body : host::Value("<none>"));
        }
        plan.sends.push_back(host::Array{"send", events, times});
        for (int t = 0; t < times; ++t)
            for (auto& body : listBodies) {
                plan.aBodies.push_back(body);
                ++aCount;
            }
    }

    // The controller's steps, for the first events; it is listener 0.
    registered.push_back(0);
    int nextId = 1;
    std::vector<bool> cleared;
    for (int e = 0; e < aCount; ++e) {
        // Everyone registered when the event arrives gets it, in order.
        for (int id : registered)
            if (id != 0)
                expectedLog.push_back(host::Array{id, e, plan.aBodies[static_cast<std::size_t>(e)]});
        host::Array steps;
        int count = e < 64 && provider.remaining_bytes() > 0 ? provider.ConsumeIntegralInRange<int>(0, 3) : 0;
        for (int k = 0; k < count; ++k) {
            switch (provider.ConsumeIntegralInRange<int>(0, 4)) {
            case 0: {
                if (registered.size() > kMostListeners)
                    break;
                bool throws = provider.ConsumeIntegralInRange<int>(0, 3) == 0;
                steps.push_back(host::Array{"add", throws});
                registered.push_back(nextId++);
                throwing.push_back(throws);
                break;
            }
            case 1: {
                int pick = provider.ConsumeIntegralInRange<int>(0, 15);
                steps.push_back(host::Array{"remove", pick});
                if (registered.size() > 1)
                    registered.erase(registered.begin() + 1 + pick % static_cast<int>(registered.size() - 1));
                break;
            }
            case 2:
                steps.push_back(host::Array{"timer", provider.ConsumeIntegralInRange<int>(0, 1)});
                cleared.push_back(false);
                ++plan.timers;
                break;
            case 3: {
                int pick = provider.ConsumeIntegralInRange<int>(0, 15);
                steps.push_back(host::Array{"clear", pick});
                if (plan.timers > 0)
                    cleared[static_cast<std::size_t>(pick % plan.timers)] = true;
                break;
            }
            default: {
                bool resolves = provider.ConsumeBool();
                steps.push_back(host::Array{"call", planCall(resolves), resolves});
                break;
            }
            }
        }
        plan.steps.push_back(steps);
    }

    std::string source = "const plan = " + host::toJSONText(host::Object{{"sends", plan.sends}, {"steps", plan.steps}}) +
                         "; const total = " + std::to_string(aCount) + ";\n" + R"(
        const E = host.modules.FuzzEmitter;
        const log = [], settled = [], fired = new Map(), timers = [], pending = [];
        const subs = new Map();
        let seen = 0, nextId = 1, finish;
        const allSeen = new Promise(resolve => { finish = resolve; });
        if (total === 0) finish();
        function call(seq, resolves) {
          const p = resolves ? E.resolveWith(seq) : E.rejectWith(seq);
          pending.push(p.then(v => { settled.push([seq, true, v]); }, e => { settled.push([seq, false, e.message]); }));
        }
        function listener(id, throws) {
          return function (body) {
            log.push([id, seen - 1, arguments.length ? body : '<none>']);
            if (throws && seen <= 64) throw new Error('listener ' + id + ' throws');
          };
        }
        const controller = host.events.addListener('FuzzEmitter', 'a', function () {
          const e = seen++;
          for (const step of plan.steps[e] || []) {
            if (step[0] === 'add') {
              const id = nextId++;
              subs.set(id, host.events.addListener('FuzzEmitter', 'a', listener(id, step[1])));
            } else if (step[0] === 'remove') {
              const ids = Array.from(subs.keys());
              if (ids.length) { const id = ids[step[1] % ids.length]; subs.get(id).remove(); subs.delete(id); }
            } else if (step[0] === 'timer') {
              const k = timers.length;
              timers.push(setTimeout(() => fired.set(k, (fired.get(k) || 0) + 1), step[1]));
            } else if (step[0] === 'clear') {
              if (timers.length) clearTimeout(timers[step[1] % timers.length]);
            } else {
              call(step[1], step[2]);
            }
          }
          if (seen === total) finish();
        });
        try {
          for (const s of plan.sends) {
            if (s[0] === 'call') call(s[1], s[2]);
            else E.send(s[1], s[2]);
          }
          await allSeen;
          await Promise.all(pending);
          await new Promise(resolve => setTimeout(resolve, 5));
        } finally {
          controller.remove();
          for (const sub of subs.values()) sub.remove();
        }
        const counts = [];
        for (let k = 0; k < timers.length; k++) counts.push(fired.get(k) || 0);
        return { log, settled, counts };)";
    static const bool kPrint = std::getenv("BRIVANA_FUZZ_PRINT") != nullptr;
    if (kPrint)
        std::fprintf(stderr, "source:\n%s\n", source.c_str());

    auto result = harness().evalAsync(source, std::chrono::seconds(60));
    check(result.ok, "the script failed", source + "\nresult: " + result.text);
    const host::Value* log = host::member(result.value, "log");
    const host::Value* settled = host::member(result.value, "settled");
    const host::Value* counts = host::member(result.value, "counts");
    check(log && settled && counts, "the script's report is incomplete", result.text);
    check(host::toJSONText(*log) == host::toJSONText(expectedLog), "the listeners did not get the events as sent",
          source + "\ngot: " + host::toJSONText(*log) + "\nexpected: " + host::toJSONText(expectedLog));

    host::Array expectedSettled;
    for (int seq = 0; seq < plan.calls; ++seq) {
        bool resolves = plan.callResolves[static_cast<std::size_t>(seq)];
        expectedSettled.push_back(host::Array{seq, resolves, resolves ? host::Value(seq) : host::Value(std::to_string(seq))});
    }
    check(host::toJSONText(*settled) == host::toJSONText(expectedSettled), "the calls did not settle as made",
          source + "\ngot: " + host::toJSONText(*settled));

    const auto& fires = counts->as_array();
    check(static_cast<int>(fires.size()) == plan.timers, "a timer went missing", source);
    for (std::size_t k = 0; k < fires.size(); ++k) {
        auto n = fires[k].to_number<int>();
        check(cleared[k] ? n <= 1 : n == 1, "a timer did not fire once", source + "\ntimer " + std::to_string(k));
    }
    return 0;
}
