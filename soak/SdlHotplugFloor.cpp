// The floor of the soak's hotplug phase: SDL alone attaches a virtual
// gamepad, sees it arrive, opens and closes it, detaches it and sees it go,
// N times, printing time and resident memory, then the same per-cycle
// figures as the soak's hotplug phases. Growth here is SDL's own.
//
//   soak_sdl_floor [cycles]   (default 3000)
#include <SDL.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// Bytes malloc has handed out and not had back, over every arena: growth
// here is held memory, without the resident size's fragmentation noise.
double heapKB()
{
    return static_cast<double>(mallinfo2().uordblks) / 1024.0;
}

double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Pumps events until one of `type` arrives (or 10 s pass).
bool waitFor(Uint32 type)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    SDL_Event event;
    while (std::chrono::steady_clock::now() < deadline) {
        while (SDL_PollEvent(&event))
            if (event.type == type)
                return true;
        SDL_Delay(1);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    long cycles = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3000;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    auto report = [&](long done) {
        std::printf("sdl plug %7ld done  %8.1f s  resident %7.1f MB\n", done,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), residentMB());
        std::fflush(stdout);
    };
    report(0);
    double warmMB = 0, warmHeapKB = 0;
    int warmMappings = 0;
    auto middle = start;
    for (long i = 0; i < cycles; ++i) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Soak Pad";
        int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0 || !waitFor(SDL_CONTROLLERDEVICEADDED)) {
            std::fprintf(stderr, "cycle %ld: no arrival\n", i);
            return 1;
        }
        SDL_GameController* controller = SDL_GameControllerOpen(index);
        SDL_GameControllerClose(controller);
        SDL_JoystickDetachVirtual(index);
        waitFor(SDL_JOYDEVICEREMOVED);
        if (i + 1 == std::max(1L, cycles / 10)) {
            warmMB = residentMB();
            warmHeapKB = heapKB();
            warmMappings = SDL_GameControllerNumMappings();
        }
        if (i + 1 == cycles / 2) {
            middle = std::chrono::steady_clock::now();
            report(i + 1);
        }
    }
    report(cycles);
    auto end = std::chrono::steady_clock::now();
    double measured = cycles - std::max(1L, cycles / 10);
    std::printf("sdl plug       growth %.3f KB/cycle resident, %.3f KB/cycle heap, %.2f SDL mappings/cycle after warm-up; "
                "%.3f ms/cycle first half, %.3f second half\n",
                (residentMB() - warmMB) * 1024 / measured, (heapKB() - warmHeapKB) / measured,
                (SDL_GameControllerNumMappings() - warmMappings) / measured,
                std::chrono::duration<double, std::milli>(middle - start).count() / (cycles / 2),
                std::chrono::duration<double, std::milli>(end - middle).count() / (cycles - cycles / 2));
    SDL_Quit();
    return 0;
}
