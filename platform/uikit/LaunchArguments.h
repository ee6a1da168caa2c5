#pragma once
// The application's command line, read in one place.
//
// Guarantees: every argument after the program name is a URL to open in
// the application, and, like a URL the system opens, it must be of a scheme
// the application declares (URLSchemes). Any other argument is refused with
// a message naming its position and why, never its text, and counted in
// `refused`.
#include <cstddef>
#include <vector>

#include "NSURL.h"
#include "URLSchemes.h"

struct LaunchArguments {
    std::vector<NSURL> urls; // to open, in command-line order
    std::size_t refused = 0;

    static LaunchArguments read(int argc, char** argv, const URLSchemes& schemes);
};
