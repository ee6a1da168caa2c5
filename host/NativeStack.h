#pragma once
// The native call stack at a point in time: captured cheaply, symbolised on
// demand (function names need the executable linked with -rdynamic).
#include <cstddef>
#include <string>
#include <vector>

namespace host {

class NativeStack {
public:
    // Frames kept at most, innermost first.
    static constexpr std::size_t kMaxFrames = 64;

    // Captures the caller's stack, leaving out `skip` innermost frames.
    static NativeStack capture(int skip = 1);
    bool empty() const { return m_frames.empty(); }
    // The return addresses, innermost first.
    const std::vector<void*>& frames() const { return m_frames; }
    // Names the frames not named yet, without copying any name, so that a
    // later nameOf, on any thread, is served from the cache.
    void nameFrames() const;
    // The text of one frame: "module!function+offset", or its address.
    static std::string nameOf(void* frame);
    // Addresses looked up so far, process-wide: each costs dladdr and
    // demangling, so a name is looked up once and then served from a cache.
    static std::size_t lookups();

private:
    std::vector<void*> m_frames;
};

} // namespace host
