/*
 * Holds the process-wide settings that haptic engines are made from: a capability override, the
 * output and the engine options, all behind one mutex. The getters return by value, so a later set
 * does not replace what a caller already holds.
 */
#include "HapticDevice.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "HapticTraceOutput.h"

namespace {

std::mutex g_mutex;
std::optional<CHHapticDeviceCapability> g_override;
std::shared_ptr<HapticOutput> g_output;
HapticEngineOptions g_engineOptions;

// Anything but "0", "false", "no" or "off" (or nothing at all) keeps the feature.
bool environmentAllows(const char* key)
{
    const char* value = std::getenv(key);
    if (!value)
        return true;
    // The whole value is compared, ignoring case: OFF turns the feature off, while 00 does not.
    for (const char* off : {"0", "false", "no", "off"})
        if (strcasecmp(value, off) == 0)
            return false;
    return true;
}

} // namespace

CHHapticDeviceCapability HapticDevice::capabilities()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_override)
            return *g_override;
    }
    return {environmentAllows(kDeviceHapticsEnvironmentKey), environmentAllows(kDeviceAudioEnvironmentKey)};
}

void HapticDevice::overrideCapabilities(std::optional<CHHapticDeviceCapability> capabilities)
{
    std::lock_guard lock(g_mutex);
    g_override = capabilities;
}

std::shared_ptr<HapticOutput> HapticDevice::output()
{
    std::lock_guard lock(g_mutex);
    // Made on the first request and then shared by later callers; setting null makes the next
    // request build a new one.
    if (!g_output)
        g_output = std::make_shared<HapticTraceOutput>("device");
    return g_output;
}

void HapticDevice::setOutput(std::shared_ptr<HapticOutput> output)
{
    std::lock_guard lock(g_mutex);
    g_output = std::move(output);
}

HapticEngineOptions HapticDevice::engineOptions()
{
    std::lock_guard lock(g_mutex);
    return g_engineOptions;
}

void HapticDevice::setEngineOptions(HapticEngineOptions options)
{
    std::lock_guard lock(g_mutex);
    g_engineOptions = std::move(options);
}
