#include "RumbleOutput.h"

#include <algorithm>
#include <cmath>

#include "ControllerDevice.h"

namespace {
float unit(float v)
{
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}
bool isFelt(const std::string& eventType)
{
    return eventType.rfind("Haptic", 0) == 0; // "HapticTransient", "HapticContinuous"
}
} // namespace

RumbleOutput::RumbleOutput(std::shared_ptr<ControllerDevice> device, Watchers watchers)
    : m_device(std::move(device)), m_watchers(std::move(watchers))
{
}

RumbleOutput::~RumbleOutput()
{
    if (m_current != MotorLevels{})
        m_device->setVibration(0, 0);
}

MotorLevels RumbleOutput::levelsFor(float intensity, float sharpness)
{
    float i = unit(intensity), s = unit(sharpness);
    return {i * std::min(1.0f, 2 * (1 - s)), i * std::min(1.0f, 2 * s)};
}

MotorLevels RumbleOutput::combined() const
{
    MotorLevels levels;
    for (auto& [id, l] : m_felt) {
        levels.low = std::max(levels.low, l.low);
        levels.high = std::max(levels.high, l.high);
    }
    return levels;
}

void RumbleOutput::apply(const HapticChange& change)
{
    if (!isFelt(change.eventType))
        return;
    std::lock_guard lock(m_mutex);
    if (change.kind == HapticChange::Kind::Start)
        m_felt[change.eventId] = levelsFor(change.intensity, change.sharpness);
    else
        m_felt.erase(change.eventId);
    auto levels = combined();
    if (levels != m_current) {
        m_current = levels;
        // Under the lock, so two changes can't reach the device out of order.
        m_device->setVibration(levels.low, levels.high);
    }
    // After the device, which is not kept waiting for the trace; still under
    // the lock, so lines and records keep the order of the changes.
    if (m_watchers.trace)
        m_watchers.trace->write(change, HapticTraceMotors{levels.low, levels.high});
    if (m_watchers.felt)
        m_watchers.felt->apply(change);
}

std::optional<CHHapticEngineStoppedReason> RumbleOutput::deviceGone() const
{
    if (m_device->isConnected())
        return std::nullopt;
    return CHHapticEngineStoppedReason::GameControllerDisconnect;
}
