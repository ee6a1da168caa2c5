#include "LaunchScreen.h"

#include "LaunchScreenHolder.h"
#include "ModuleRegistry.h"

void LaunchScreen::hide()
{
    LaunchScreenHolder::hide();
}

static const host::MethodExport kLaunchScreenMethods[] = {
    host::exportMethod<&LaunchScreen::hide>("hide"),
};
HOST_REGISTER_MODULE(LaunchScreen, kLaunchScreenMethods);
