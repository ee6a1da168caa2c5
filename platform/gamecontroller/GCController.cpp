#include "GCController.h"

#include "ControllerBackend.h"
#include "GCDeviceHaptics.h"

GCController::GCController(std::optional<std::string> vendorName, std::shared_ptr<ControllerDevice> device)
    : m_vendorName(std::move(vendorName))
    , m_haptics(device ? std::make_shared<GCDeviceHaptics>(std::move(device)) : nullptr)
{
}

std::vector<std::shared_ptr<GCController>> GCController::controllers()
{
    // shared() brings the backend up on first use.
    return ControllerBackend::shared().controllers();
}
