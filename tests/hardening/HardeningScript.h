#pragma once
// Shared by the hardening tests: a script host with every product module,
// a virtual gamepad attached, haptic playback counted instead of traced, and
// a script-side helper that turns any call into a plain outcome record.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "GCController.h"
#include "HapticDevice.h"
#include "HapticOutput.h"
#include "RunLoop.h"
#include "ScriptHarness.h"
#include "VirtualGamepad.h"

namespace hardening {

// Counts what the device would feel: a million events must not fill a log.
class CountingOutput : public HapticOutput {
public:
    void apply(const HapticChange&) override { ++count; }
    std::atomic<std::size_t> count{0};
};

// outcome(f): {resolved: v} | {threw: name, message} (synchronous throw) |
// {rejected: code, name, message}. Messages are cut to 300 characters, and
// their full length kept, so a huge input does not make a huge report.
inline const char* const kPrelude = R"(
const H = host.modules.HapticEngine;
const G = host.modules.GamepadVibration;
const cut = (m) => String(m).slice(0, 300);
const outcome = async (f) => {
  let p;
  try { p = f(); } catch (e) { return { threw: e.name, message: cut(e.message), length: String(e.message).length }; }
  try { return { resolved: await p }; }
  catch (e) { return { rejected: e.code === undefined ? null : e.code, name: e.name, message: cut(e.message), length: String(e.message).length }; }
};
const event = (t, d, type = 'HapticContinuous') => ({ eventType: { rawValue: type }, relativeTime: t, duration: d,
  parameters: [{ parameterID: { rawValue: 'HapticIntensity' }, value: 0.5 }] });
const pattern = (...events) => ({ hapticEvents: events });
)";

class HardeningScript : public testing::Test {
protected:
    void SetUp() override
    {
        m_felt = std::make_shared<CountingOutput>();
        HapticDevice::setOutput(m_felt);
        m_harness = std::make_unique<testsupport::ScriptHarness>();
    }
    void TearDown() override
    {
        m_pad.reset();
        m_harness.reset();
        HapticDevice::setOutput(nullptr);
        RunLoop::main().runUntilCondition([] { return GCController::controllers().empty(); }, std::chrono::seconds(10));
    }

    // Attaches a virtual gamepad and waits until the script has heard of it
    // (GamepadVibration follows controllers once a script listens).
    void attachGamepad()
    {
        auto r = run("globalThis.padNames = []; host.events.addListener('GamepadVibration', 'controllerDidConnect', "
                     "(b) => padNames.push(b.controllerName)); return true;");
        ASSERT_TRUE(r.ok) << r.text;
        m_pad = std::make_unique<VirtualGamepad>(VirtualGamepad::Options{.name = "Hardening Pad"});
        r = run("for (let i = 0; i < 2000 && padNames.length === 0; ++i) await new Promise(ok => setTimeout(ok, 10)); "
                "return padNames;");
        ASSERT_TRUE(r.ok) << r.text;
        ASSERT_EQ(r.value, host::Array({"Hardening Pad"}));
    }

    testsupport::ScriptHarness::Result run(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(120))
    {
        return m_harness->evalAsync(kPrelude + body, timeout);
    }

    // The host still answers a plain call, and stops what may be playing.
    void expectStillAnswering(const std::string& after)
    {
        auto r = run("return [await H.getDeviceCapabilities(), await H.stopVibration(), await G.stopVibration()];");
        ASSERT_TRUE(r.ok) << "after " << after << ": " << r.text;
        EXPECT_EQ(r.value.at(1), true) << after;
        EXPECT_EQ(r.value.at(2), true) << after;
    }

    std::shared_ptr<CountingOutput> m_felt;
    std::unique_ptr<testsupport::ScriptHarness> m_harness;
    std::unique_ptr<VirtualGamepad> m_pad;
};

} // namespace hardening
