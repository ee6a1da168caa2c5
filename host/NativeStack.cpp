#include "NativeStack.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <filesystem>

namespace host {

NativeStack NativeStack::capture(int skip)
{
    constexpr int kMaxFrames = 64;
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    NativeStack stack;
    for (int i = skip; i < count; ++i)
        stack.m_frames.push_back(frames[i]);
    return stack;
}

std::vector<std::string> NativeStack::symbolicate() const
{
    std::vector<std::string> out;
    out.reserve(m_frames.size());
    for (void* frame : m_frames) {
        Dl_info info{};
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%p", frame);
        std::string text = buffer;
        if (dladdr(frame, &info) && info.dli_fname) {
            std::string module = std::filesystem::path(info.dli_fname).filename();
            if (info.dli_sname) {
                int status = 0;
                char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                std::string name = status == 0 && demangled ? demangled : info.dli_sname;
                std::free(demangled);
                auto offset = static_cast<const char*>(frame) - static_cast<const char*>(info.dli_saddr);
                text = module + "!" + name + "+" + std::to_string(offset);
            } else {
                text = module + "!" + text;
            }
        }
        out.push_back(std::move(text));
    }
    return out;
}

} // namespace host
