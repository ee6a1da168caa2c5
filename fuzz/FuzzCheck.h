#pragma once
// A property a fuzz target holds on every input. A broken one aborts, so
// libFuzzer keeps the input as a finding; the message names the target.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

struct Check {
    const char* target;

    void operator()(bool condition, const char* what, const std::string& source = {}) const
    {
        if (condition)
            return;
        std::fprintf(stderr, "%s: %s\n", target, what);
        if (!source.empty())
            std::fprintf(stderr, "source:\n%s\n", source.c_str());
        std::abort();
    }
};

} // namespace fuzzing
