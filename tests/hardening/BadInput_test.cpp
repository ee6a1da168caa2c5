// What a script can do wrong, through the real engine and the product
// modules: every case ends in a clear script-side error or the documented
// rejection, and the host answers the next call.
#include "HardeningScript.h"

#include <algorithm>

using host::Value;
using namespace std::chrono_literals;

namespace {

// A pattern argument that is wrong in one way, given to both pattern takers.
struct PatternCase {
    const char* label;
    // Pasted as the only argument between the parentheses of a call, so it has to be a single
    // expression. It may use event and pattern from the prelude, and is evaluated afresh for each
    // taker.
    const char* pattern;         // a script expression
    const char* refusal;         // part of the bridge's TypeError message; null: the bridge passes it on
    const char* hapticRejection; // HapticEngine.vibrate's code (null: resolves true)
    const char* gamepadRejection;// GamepadVibration.vibrateInLoop's code (null: resolves true)
};

// A row with a refusal leaves both codes null, since the call throws before either module could
// reject. Sizes are picked around the bridge's bounds: a million numbers stay under 4,000,000
// values and reach the module, while a million events with four members each come to 4,000,000
// before the events themselves and their rawValue strings are added. Likewise 32 << 20 is
// 33,554,432 characters, below the 64 MiB text bound, so those strings are left for the module to
// reject.
const PatternCase kPatternCases[] = {
    {"cyclic", "(() => { const p = pattern(event(0, 0.1)); p.hapticEvents[0].parameters.push(p); return p; })()",
     "cyclic value at .hapticEvents[0].parameters[1]", nullptr, nullptr},
    {"10,000 levels deep", "(() => { let x = pattern(event(0, 0.1)); for (let i = 0; i < 10000; i++) x = { hapticEvents: [x] }; return x; })()",
     "nested deeper than 256 levels", nullptr, nullptr},
    // JSON's rules: NaN and the infinities cross as null (an event without
    // its numbers is left out), a function in a list as null.
    {"NaN time", "pattern(event(NaN, 0.1))", nullptr, nullptr, nullptr},
    {"Infinity time", "pattern(event(Infinity, 0.1))", nullptr, nullptr, nullptr},
    {"-Infinity duration", "pattern(event(0, -Infinity))", nullptr, nullptr, nullptr},
    {"NaN parameter value", "({ hapticEvents: [{ ...event(0, 0.1), parameters: [{ parameterID: { rawValue: 'HapticIntensity' }, value: 0 / 0 }] }] })",
     nullptr, nullptr, nullptr}, // a parameter without a number is 0
    {"a function inside", "pattern(event(0, 0.1), () => 1)", nullptr, "Unable to start player", "Unable to create haptic pattern"},
    // ... and keys the format does not read are ignored, whatever they hold.
    {"a helper function beside the events", "Object.assign(pattern(event(0, 0.1)), { describe() { return 'tap'; }, made: new Date(0) })",
     nullptr, nullptr, nullptr},
    {"a sparse list of huge length", "(() => { const list = []; list.length = 2 ** 32 - 1; return { hapticEvents: list }; })()",
     "value holds more than 4000000 values", nullptr, nullptr},
    {"a list shared at every level", "(() => { let x = [event(0, 0.1)]; for (let i = 0; i < 40; i++) x = [x, x]; return { hapticEvents: x }; })()",
     "value holds more than 4000000 values", nullptr, nullptr},
    {"a lone surrogate", "pattern(event(0, 0.1, 'Haptic\\uD800'))", "lone surrogate cannot be passed to native code at .hapticEvents[0].eventType.rawValue", nullptr, nullptr},
    {"negative duration", "pattern(event(0, -1))", nullptr, "Unable to start player", "Unable to create haptic pattern"},
    {"negative time", "pattern(event(-0.5, 0.1))", nullptr, "Unable to start player", "Unable to create haptic pattern"},
    {"time past an hour", "pattern(event(1e300, 0.1))", nullptr, "Unable to start player", "Unable to create haptic pattern"},
    {"a 32 MB event type", "pattern(event(0, 0.1, 'x'.repeat(32 << 20)))", nullptr, "Unable to start player", "Unable to create haptic pattern"},
    {"a 32 MB string for a pattern", "'x'.repeat(32 << 20)", nullptr, "Unable to start player", "Unable to create haptic pattern"},
    {"a 1,000,000 element list of numbers", "({ hapticEvents: Array.from({ length: 1000000 }, (_, i) => i) })", nullptr,
     "Unable to start player", "Unable to create haptic pattern"},
    {"1,000,000 events", "({ hapticEvents: Array.from({ length: 1000000 }, (_, i) => ({ eventType: { rawValue: 'HapticTransient' }, "
                         "parameters: [], relativeTime: i * 1e-4, duration: 0 })) })",
     "value holds more than 4000000 values", nullptr, nullptr},
};

} // namespace

class BadInput : public hardening::HardeningScript {};

// Runs every row against both takers on one host, so a call that left the host damaged would also
// show up in the rows after it.
TEST_F(BadInput, BadPatternsAreRefusedAtTheCallOrRejectedAndTheHostGoesOn)
{
    attachGamepad();
    struct Taker {
        const char* call;
        // A pointer to member names the column of PatternCase that holds this taker's code, so one
        // loop body serves both modules. For "negative time", H.vibrate reads "Unable to start
        // player" and G.vibrateInLoop reads "Unable to create haptic pattern".
        const char* PatternCase::*rejection;
    };
    const Taker takers[] = {{"H.vibrate", &PatternCase::hapticRejection},
                            {"G.vibrateInLoop", &PatternCase::gamepadRejection}};
    for (const auto& c : kPatternCases) {
        for (const auto& taker : takers) {
            std::string label = std::string(taker.call) + " with " + c.label;
            SCOPED_TRACE(label);
            // The call sits inside an arrow function so that outcome makes it within its try. A
            // synchronous TypeError then comes back as a "threw" record instead of ending the
            // script, and r.ok stays true for refused patterns too.
            auto r = run(std::string("return await outcome(() => ") + taker.call + "(" + c.pattern + "));");
            ASSERT_TRUE(r.ok) << r.text;
            const Value& o = r.value;
            // The refusal has to be tested first: those rows have null codes, which the later
            // branches would read as "resolves true".
            if (c.refusal) {
                EXPECT_EQ(host::stringMember(o, "threw"), "TypeError") << host::toJSONText(o);
                // outcome cuts messages to 300 characters, so the expected fragment has to lie
                // within that part.
                EXPECT_NE(host::stringMember(o, "message").find(c.refusal), std::string::npos) << host::toJSONText(o);
            } else if (const char* code = c.*(taker.rejection)) {
                // outcome writes null for an error that has no code, so a rejection without the
                // documented code fails here.
                EXPECT_EQ(host::memberOrNull(o, "rejected"), code) << host::toJSONText(o);
                EXPECT_EQ(host::stringMember(o, "name"), "Error") << host::toJSONText(o);
            } else {
                EXPECT_EQ(host::memberOrNull(o, "resolved"), true) << host::toJSONText(o);
            }
            // Besides proving that the host answers, this stops both modules, so a pattern that
            // was accepted does not play on into the next case.
            expectStillAnswering(label);
        }
    }
}

// No gamepad is attached here: each call has to fail on its own form, whatever hardware is
// present.
TEST_F(BadInput, CallsThatDoNotFitTheModulesThrowAtTheCallSite)
{
    struct Case {
        const char* call;
        const char* message; // part of the TypeError's message
    };
    // Argument counts are exact, so both too few and too many are covered. Some messages are the
    // script engine's own, as for a missing module, where reading vibrate from undefined throws;
    // only a fragment of the text is compared.
    const Case cases[] = {
        {"host.modules.NoSuchModule.vibrate({})", "undefined"},
        {"H.explode()", "not a function"},
        {"host.events.addListener('NoSuchModule', 'x', () => {})", "No native module named \"NoSuchModule\""},
        {"host.events.addListener('GamepadVibration', 'controllerDidConnect', 42)", "listener must be a function"},
        {"host.events.addListener('GamepadVibration')", "takes two names"},
        {"H.vibrate()", "HapticEngine.vibrate expects 1 argument(s) but got 0"},
        {"H.vibrate(pattern(), pattern())", "HapticEngine.vibrate expects 1 argument(s) but got 2"},
        {"H.stopVibration(true)", "HapticEngine.stopVibration expects 0 argument(s) but got 1"},
        {"H.pauseVibration(1, 2, 3)", "HapticEngine.pauseVibration expects 0 argument(s) but got 3"},
        {"G.vibrateInLoop()", "GamepadVibration.vibrateInLoop expects 1 argument(s) but got 0"},
        {"G.getCurrentlyConnectedGamepadName()", "GamepadVibration.getCurrentlyConnectedGamepadName expects 1 argument(s) but got 0"},
        {"G.getCurrentlyConnectedGamepadName('call me')", "GamepadVibration.getCurrentlyConnectedGamepadName: argument 1 must be a function"},
        {"G.getCurrentlyConnectedGamepadName(() => {}, () => {})", "expects 1 argument(s) but got 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        auto r = run(std::string("return await outcome(() => ") + c.call + ");");
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(host::stringMember(r.value, "threw"), "TypeError") << host::toJSONText(r.value);
        EXPECT_NE(host::stringMember(r.value, "message").find(c.message), std::string::npos) << host::toJSONText(r.value);
        expectStillAnswering(c.call);
    }
    // The module table cannot be changed by the script.
    auto r = run("return await outcome(() => { 'use strict'; host.modules.HapticEngine = {}; });");
    ASSERT_TRUE(r.ok) << r.text;
    // The throw depends on the 'use strict' in the script: sloppy code drops a write to a
    // read-only property silently, and outcome would then report "resolved".
    EXPECT_EQ(host::stringMember(r.value, "threw"), "TypeError") << host::toJSONText(r.value);
    // Each run looks up H from host.modules again, so this would also fail if the empty object had
    // taken the module's place.
    expectStillAnswering("replacing a module");
}

TEST_F(BadInput, ListenersAndCallbacksThatThrowAreReportedAndOthersStillRun)
{
    // The listeners have to exist before the pad is attached, because its connection is the event
    // they wait for. The recording one is registered after the two that throw, so delivery in that
    // order reaches it only by surviving both. heard is put on globalThis because a later run
    // reads it.
    auto r = run(R"(
      globalThis.heard = [];
      host.events.addListener('GamepadVibration', 'controllerDidConnect', () => { throw new Error('listener fails'); });
      host.events.addListener('GamepadVibration', 'controllerDidConnect', () => { throw 42; });
      host.events.addListener('GamepadVibration', 'controllerDidConnect', (b) => heard.push(b.controllerName));
      return true;)");
    ASSERT_TRUE(r.ok) << r.text;
    attachGamepad();
    EXPECT_TRUE(m_harness->waitForConsole("listener fails"));
    // Polls up to 1000 times at 10 ms, about ten seconds. If the event never arrives, the list
    // comes back empty and the comparison below fails instead of the script hanging.
    r = run(R"(
      for (let i = 0; i < 1000 && heard.length === 0; ++i) await new Promise(ok => setTimeout(ok, 10));
      return heard;)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, boost::json::parse(R"(["Hardening Pad"])"));

    // The second request resolves the promise from its own callback, so the run ends only once a
    // callback has worked after the one that throws was handed over.
    r = run(R"(
      G.getCurrentlyConnectedGamepadName(() => { throw new TypeError('callback fails'); });
      return await new Promise(ok => G.getCurrentlyConnectedGamepadName(name => ok(name)));)");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value, "Hardening Pad");
    // The console is copied just below, so this report has to have arrived first; the script's
    // result alone does not show that it has.
    EXPECT_TRUE(m_harness->waitForConsole("callback fails"));

    auto console = m_harness->console();
    // Stricter than waitForConsole's text argument: the same line must carry the text and have
    // level "error". It searches the copy, so later output is not seen.
    auto reported = [&](const std::string& part) {
        return std::any_of(console.begin(), console.end(), [&](auto& line) {
            return line.level == "error" && line.text.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(reported("Uncaught exception in a listener of \"controllerDidConnect\": Error: listener fails"));
    // The thrown number has no name or message, so the report ends in the bare value, where an
    // Error gives "Error: listener fails".
    EXPECT_TRUE(reported("Uncaught exception in a listener of \"controllerDidConnect\": 42"));
    EXPECT_TRUE(reported("Uncaught exception in a callback: TypeError: callback fails"));
    expectStillAnswering("throwing listeners and callbacks");
}
