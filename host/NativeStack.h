#pragma once
// The native call stack at a point in time: captured cheaply, symbolised on
// demand (function names need the executable linked with -rdynamic).
#include <cstddef>
#include <string>
#include <vector>

namespace host {

class NativeStack {
public:
    // Captures the caller's stack, leaving out `skip` innermost frames.
    static NativeStack capture(int skip = 1);
    // One text per frame, innermost first: "module!function+offset" or an address.
    std::vector<std::string> symbolicate() const;
    bool empty() const { return m_frames.empty(); }
    // Addresses looked up so far, process-wide: each costs dladdr and
    // demangling, so a name is looked up once and then served from a cache.
    static std::size_t lookups();

private:
    std::vector<void*> m_frames;
};

} // namespace host
