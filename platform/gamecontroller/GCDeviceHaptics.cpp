#include "GCDeviceHaptics.h"

#include "CHHapticEngine.h"
#include "RumbleOutput.h"

std::shared_ptr<CHHapticEngine> GCDeviceHaptics::createEngineWithLocality(GCHapticsLocality locality) const
{
    if (locality != GCHapticsLocalityDefault)
        return nullptr;
    return CHHapticEngine::engineWithOutput(std::make_shared<RumbleOutput>(m_device));
}
