/*
 * Records a stack as bare return addresses and turns them into text only when asked. Naming goes
 * through one process-wide cache: a hit needs a shared lock, while a miss is looked up with no
 * lock held and then stored under an exclusive one.
 */
#include "NativeStack.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace host {

namespace {

// Names kept at most; a program has far fewer distinct return addresses on
// the paths that reject, and the cache starts over rather than grow.
constexpr std::size_t kMaxCachedNames = 16384;

std::atomic<std::size_t> g_lookups{0};

// Falls back by what dladdr knows: the address alone, module!address, or module!name+offset. The
// offset is decimal: a frame 0x10 bytes past its symbol ends in "+16".
std::string lookUp(void* frame)
{
    g_lookups.fetch_add(1, std::memory_order_relaxed);
    Dl_info info{};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", frame);
    std::string text = buffer;
    if (!dladdr(frame, &info) || !info.dli_fname)
        return text;
    std::string module = std::filesystem::path(info.dli_fname).filename();
    if (!info.dli_sname)
        return module + "!" + text;
    int status = 0;
    // Fails for names that are not mangled, such as C functions, and the raw symbol is then used.
    // The result is malloc'd, hence the free.
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    auto offset = static_cast<const char*>(frame) - static_cast<const char*>(info.dli_saddr);
    return module + "!" + name + "+" + std::to_string(offset);
}

class FrameNames {
public:
    void name(void* frame)
    {
        {
            std::shared_lock lock(m_mutex);
            if (m_names.count(frame))
                return;
        }
        // Two threads may miss on the same frame at once; both lookups are counted, and emplace
        // keeps the first name stored.
        add(frame, lookUp(frame));
    }
    std::string nameOf(void* frame)
    {
        {
            std::shared_lock lock(m_mutex);
            if (auto it = m_names.find(frame); it != m_names.end())
                return it->second;
        }
        std::string name = lookUp(frame); // outside the lock: dladdr and demangling are slow
        add(frame, name);
        return name;
    }

private:
    void add(void* frame, const std::string& name)
    {
        std::unique_lock lock(m_mutex);
        // Names are handed out as copies, so clearing leaves no caller with a dangling reference;
        // dropped frames are looked up again when next needed.
        if (m_names.size() >= kMaxCachedNames)
            m_names.clear();
        m_names.emplace(frame, name);
    }

    std::shared_mutex m_mutex;
    std::unordered_map<void*, std::string> m_names;
};

FrameNames& frameNames()
{
    static FrameNames* names = new FrameNames(); // outlives every thread that names frames
    return *names;
}

} // namespace

NativeStack NativeStack::capture(int skip)
{
    void* frames[kMaxFrames];
    int count = backtrace(frames, static_cast<int>(kMaxFrames));
    NativeStack stack;
    // Frame 0 is capture itself, which the default skip of 1 removes: 10 frames become 9. A stack
    // no deeper than skip stays empty.
    if (count > skip)
        stack.m_frames.assign(frames + skip, frames + count);
    return stack;
}

std::size_t NativeStack::lookups()
{
    return g_lookups.load(std::memory_order_relaxed);
}

void NativeStack::nameFrames() const
{
    for (void* frame : m_frames)
        frameNames().name(frame);
}

std::string NativeStack::nameOf(void* frame)
{
    return frameNames().nameOf(frame);
}

} // namespace host
