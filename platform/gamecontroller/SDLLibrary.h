#pragma once
// SDL2, opened when the controller layer first starts instead of with the
// program.
//
// Why: SDL2 links some forty libraries of its own (sound servers, X11,
// Wayland, audio codecs). Linked into the application, every launch loaded
// and relocated them before main(), for a layer that starts only when the
// script application first asks for controllers. Opened here, that work runs
// on the controller layer's own thread, beside the rest of the launch.
//
// Guarantees:
// - The library is opened at most once per process, by whichever thread
//   asks first; every later call answers the same table, or the same error.
// - In a table that is answered, every entry is set.
// - The library is never closed: SDL's threads and callbacks may run until
//   the process ends.
// - A program that also links SDL2 (a test, a benchmark) gets the very same
//   library, so the entries and its direct calls share one SDL.
#include <SDL.h>

#include <string>

#include "Result.h"

// Every SDL function the layer, its test devices and the test bench call.
#define BRIVANA_SDL_FUNCTIONS(X)                                                                                       \
    X(SDL_SetHint)                                                                                                     \
    X(SDL_Init)                                                                                                        \
    X(SDL_GetError)                                                                                                    \
    X(SDL_PollEvent)                                                                                                   \
    X(SDL_NumJoysticks)                                                                                                \
    X(SDL_LockJoysticks)                                                                                               \
    X(SDL_UnlockJoysticks)                                                                                             \
    X(SDL_JoystickGetDeviceInstanceID)                                                                                 \
    X(SDL_JoystickInstanceID)                                                                                          \
    X(SDL_JoystickAttachVirtualEx)                                                                                     \
    X(SDL_JoystickDetachVirtual)                                                                                       \
    X(SDL_GameControllerOpen)                                                                                          \
    X(SDL_GameControllerClose)                                                                                         \
    X(SDL_GameControllerGetJoystick)                                                                                   \
    X(SDL_GameControllerName)                                                                                          \
    X(SDL_GameControllerHasRumble)                                                                                     \
    X(SDL_GameControllerRumble)

struct SDLLibrary {
    // Opens the library (once) and answers its table, or why it cannot.
    static host::Result<const SDLLibrary*> open();
    // The table of a library already opened; only for code that runs after
    // the controller layer has started.
    static const SDLLibrary& get();

#define BRIVANA_SDL_ENTRY(name) decltype(&::name) name = nullptr;
    BRIVANA_SDL_FUNCTIONS(BRIVANA_SDL_ENTRY)
#undef BRIVANA_SDL_ENTRY
};
