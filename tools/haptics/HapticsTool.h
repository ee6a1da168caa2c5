#pragma once
// brivana-haptics: see, check and convert haptic patterns, and see what an
// app played. The command line is documented in README ("Haptics tool").
//
// Exit statuses:
//   0  done, and nothing was left out
//   1  done, but something was skipped, refused or not carried (listed)
//   2  bad usage, an input that cannot be read, is larger than
//      kMaximumInputBytes or is malformed (a line with its location for
//      each fault: JSON text stops at its first, an AHAP file lists them
//      all), or an output that cannot be written or is the input
//
// `check` lists every problem of a file, not only the first. What one file
// lists is bounded: at most kMaximumListedLines lines of faults and as many
// of what was left out, each followed, when there were more, by one line
// "PATH: and N more".
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

inline constexpr std::size_t kMaximumListedLines = 100;

int runHapticsTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
