/*
 * Gives each engine its own RumbleOutput over the one shared device, with the options last set.
 */
#include "GCDeviceHaptics.h"

#include "CHHapticEngine.h"
#include "RumbleOutput.h"

std::shared_ptr<CHHapticEngine> GCDeviceHaptics::createEngineWithLocality(GCHapticsLocality locality) const
{
    if (locality != GCHapticsLocalityDefault)
        return nullptr;
    HapticEngineOptions options;
    {
        // Held only for the copy, so making an engine doesn't block setEngineOptions.
        std::lock_guard lock(m_mutex);
        options = m_options;
    }
    return CHHapticEngine::engineWithOutput(std::make_shared<RumbleOutput>(m_device, m_watchers), nullptr, std::move(options));
}

void GCDeviceHaptics::setEngineOptions(HapticEngineOptions options)
{
    std::lock_guard lock(m_mutex);
    m_options = std::move(options);
}
