#pragma once
// brivana-haptics: see, check and convert haptic patterns, and see what an
// app played. The command line is documented in README ("Haptics tool").
//
// Exit statuses:
//   0  done, and nothing was left out
//   1  done, but something was skipped, refused or not carried (listed)
//   2  bad usage, an input that cannot be read, is larger than
//      kMaximumInputBytes or is malformed (one line with its location), or
//      an output that cannot be written or is the input
#include <ostream>
#include <string>
#include <vector>

int runHapticsTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
