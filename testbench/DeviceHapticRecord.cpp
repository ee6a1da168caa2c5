/*
 * Keeps one process-wide haptic record behind a mutex: the first install splices it into the
 * device output, and later runs empty it rather than replace it.
 */
#include "DeviceHapticRecord.h"

#include <mutex>

#include "HapticDevice.h"

namespace testbench {

namespace {
std::mutex g_mutex;
std::shared_ptr<HapticRecordingOutput> g_record;
} // namespace

std::shared_ptr<HapticRecordingOutput> DeviceHapticRecord::install()
{
    std::lock_guard lock(g_mutex);
    if (!g_record) {
        g_record = std::make_shared<HapticRecordingOutput>();
        // The current output is read before being replaced; repeating this would stack another tee
        // on top.
        HapticDevice::setOutput(std::make_shared<HapticTeeOutput>(HapticDevice::output(), g_record));
    }
    return g_record;
}

std::shared_ptr<HapticRecordingOutput> DeviceHapticRecord::record()
{
    std::lock_guard lock(g_mutex);
    return g_record;
}

void DeviceHapticRecord::startNewRun()
{
    if (auto recording = record())
        recording->clear();
}

} // namespace testbench
