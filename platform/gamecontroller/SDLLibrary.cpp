#include "SDLLibrary.h"

#include <dlfcn.h>

#include <cassert>

namespace {

// SDL2's run-time name: the same for every release of SDL 2.
constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

struct Opened {
    SDLLibrary table;
    std::string error; // empty once opened
};

Opened openLibrary()
{
    Opened opened;
    // Resolved at once, so a missing function is an error here and not a
    // crash inside a later call; local, so nothing else binds to it by chance.
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        opened.error = std::string("cannot open ") + kLibraryName + ": " + (why ? why : "unknown error");
        return opened;
    }
#define BRIVANA_SDL_RESOLVE(name)                                                                                      \
    opened.table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                     \
    if (!opened.table.name) {                                                                                          \
        opened.error = std::string(kLibraryName) + " has no " #name " (SDL 2.0.18 or later is needed)";                  \
        return opened;                                                                                                 \
    }
    BRIVANA_SDL_FUNCTIONS(BRIVANA_SDL_RESOLVE)
#undef BRIVANA_SDL_RESOLVE
    return opened;
}

const Opened& opened()
{
    static const Opened library = openLibrary();
    return library;
}

} // namespace

host::Result<const SDLLibrary*> SDLLibrary::open()
{
    const Opened& library = opened();
    if (!library.error.empty())
        return host::failure(library.error);
    return &library.table;
}

const SDLLibrary& SDLLibrary::get()
{
    assert(opened().error.empty());
    return opened().table;
}
