/*
 * Builds a controller from what the backend knows of its connection: the number becomes a trace
 * source, and trace and felt record go with the device into the haptics.
 */
#include "GCController.h"

#include "ControllerBackend.h"
#include "GCDeviceHaptics.h"
#include "HapticTraceOutput.h"
#include "RumbleOutput.h"

namespace {
RumbleOutput::Watchers watchersOf(const GCControllerConnection& connection)
{
    RumbleOutput::Watchers watchers;
    // Number 0 leaves the trace null, which RumbleOutput skips; number 3 writes as "controller3".
    if (connection.number > 0)
        watchers.trace = std::make_shared<HapticTraceOutput>("controller" + std::to_string(connection.number));
    watchers.felt = connection.felt;
    return watchers;
}
} // namespace

// A null device also skips watchersOf, so no trace output is made.
GCController::GCController(std::optional<std::string> vendorName, std::shared_ptr<ControllerDevice> device,
                           GCControllerConnection connection)
    : m_vendorName(std::move(vendorName))
    , m_number(connection.number)
    , m_haptics(device ? std::make_shared<GCDeviceHaptics>(std::move(device), watchersOf(connection)) : nullptr)
{
}

std::vector<std::shared_ptr<GCController>> GCController::controllers()
{
    // shared() brings the backend up on first use.
    return ControllerBackend::shared().controllers();
}
