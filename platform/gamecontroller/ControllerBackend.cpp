/*
 * Picks the controller backend for the process and starts it, falling back to one without
 * controllers that carries the reason.
 */
#include "ControllerBackend.h"

#include <cstdlib>
#include <string>

#include "ControllerServiceSDL.h"
#include "NoControllerBackend.h"

std::shared_ptr<ControllerBackend> ControllerBackend::choose(const char* setting, std::shared_ptr<ControllerBackend> preferred)
{
    std::shared_ptr<ControllerBackend> chosen;
    // Only the exact text "none" turns controllers off; unset, empty or "None" goes on to the
    // preferred backend.
    if (setting && std::string(setting) == "none")
        chosen = std::make_shared<NoControllerBackend>(std::string("turned off by ") + kControllersLaunchSetting + "=none");
    else if (preferred->start())
        return preferred;
    else
        chosen = std::make_shared<NoControllerBackend>("the game-controller subsystem did not start (" +
                                                       preferred->startFailure() + ")");
    // Only the fallback gets here; a preferred backend that started has already been returned.
    chosen->start();
    return chosen;
}

// The first call chooses, and concurrent callers wait for that static to be initialised. The SDL
// service is a singleton the pointer must not delete, hence the empty deleter.
ControllerBackend& ControllerBackend::shared()
{
    // Lives for the whole process, like the SDL service it usually is.
    static auto* backend = new std::shared_ptr<ControllerBackend>(choose(
        std::getenv(kControllersLaunchSetting),
        std::shared_ptr<ControllerBackend>(&ControllerServiceSDL::shared(), [](ControllerBackend*) {})));
    return **backend;
}
