// The simulated device: capabilities from the launch environment, and the
// device engine's dependence on them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CHHapticEngine.h"
#include "CHHapticErrors.h"
#include "HapticDevice.h"
#include "HapticTraceOutput.h"

namespace {

// The environment and the capability override belong to the whole process, so each test's changes
// are undone after it, even when a fatal check ends it early.
class HapticDeviceTest : public testing::Test {
protected:
    void TearDown() override
    {
        unsetenv(kDeviceHapticsEnvironmentKey);
        unsetenv(kDeviceAudioEnvironmentKey);
        // An override left in place would win over the environment in the tests that follow.
        HapticDevice::overrideCapabilities(std::nullopt);
    }
};

TEST_F(HapticDeviceTest, CapabilitiesFollowTheLaunchEnvironment)
{
    struct Case {
        const char* haptics; // nullptr: unset
        const char* audio;
        bool supportsHaptics;
        bool supportsAudio;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, true}, {"0", nullptr, false, true}, {nullptr, "0", true, false},
        {"off", "false", false, false}, {"1", "yes", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.haptics ? c.haptics : "-") + "/" + (c.audio ? c.audio : "-"));
        // The overwrite flag of 1 matters, because a value from the case before may still be set;
        // null removes the variable, so no case inherits one.
        c.haptics ? setenv(kDeviceHapticsEnvironmentKey, c.haptics, 1) : unsetenv(kDeviceHapticsEnvironmentKey);
        c.audio ? setenv(kDeviceAudioEnvironmentKey, c.audio, 1) : unsetenv(kDeviceAudioEnvironmentKey);
        // Asked again for each case in one process, so an answer kept from the first call would
        // fail the second case.
        auto capabilities = CHHapticEngine::capabilitiesForHardware();
        EXPECT_EQ(capabilities.supportsHaptics, c.supportsHaptics);
        EXPECT_EQ(capabilities.supportsAudio, c.supportsAudio);
    }
}

TEST_F(HapticDeviceTest, OverrideWinsOverEnvironment)
{
    setenv(kDeviceHapticsEnvironmentKey, "0", 1);
    // Both fields are the opposite of what the environment gives here (haptics off, audio on by
    // default), so neither can pass by falling through.
    HapticDevice::overrideCapabilities(CHHapticDeviceCapability{true, false});
    auto capabilities = CHHapticEngine::capabilitiesForHardware();
    EXPECT_TRUE(capabilities.supportsHaptics);
    EXPECT_FALSE(capabilities.supportsAudio);
}

TEST_F(HapticDeviceTest, DeviceEngineNeedsHapticHardware)
{
    NSError error;
    EXPECT_NE(CHHapticEngine::initAndReturnError(&error), nullptr);

    setenv(kDeviceHapticsEnvironmentKey, "0", 1);
    EXPECT_EQ(CHHapticEngine::initAndReturnError(&error), nullptr);
    EXPECT_EQ(error.code, static_cast<long>(CHHapticErrorCode::HardwareUnavailable));
    EXPECT_EQ(error.localizedDescription(), "This device has no haptic hardware");
}

TEST_F(HapticDeviceTest, DefaultOutputIsTheDeviceTrace)
{
    EXPECT_NE(std::dynamic_pointer_cast<HapticTraceOutput>(HapticDevice::output()), nullptr);
    auto mine = std::make_shared<HapticTraceOutput>("mine");
    HapticDevice::setOutput(mine);
    EXPECT_EQ(HapticDevice::output(), mine);
    // TearDown does not restore the output, so the test does it. The local pointer keeps the old
    // output alive, so its address cannot be reused and the comparison holds.
    HapticDevice::setOutput(nullptr);
    EXPECT_NE(HapticDevice::output(), mine);
}

} // namespace
