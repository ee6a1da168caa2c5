#include "LaunchScreen.h"

#include "LaunchScreenHolder.h"
#include "ModuleRegistry.h"

std::shared_ptr<DispatchQueue> LaunchScreen::requestedQueue()
{
    // The main queue lives for the whole process: nothing to own.
    return std::shared_ptr<DispatchQueue>(std::shared_ptr<DispatchQueue>(), &DispatchQueue::main());
}

void LaunchScreen::hide()
{
    LaunchScreenHolder::hide();
}

static const host::MethodExport kLaunchScreenMethods[] = {
    host::exportMethod<&LaunchScreen::hide>("hide"),
};
HOST_REGISTER_MODULE(LaunchScreen, kLaunchScreenMethods);
