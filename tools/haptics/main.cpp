// brivana-haptics: see, check and convert haptic patterns (HapticsTool.h).
#include <iostream>

#include "HapticsTool.h"

int main(int argc, char** argv)
{
    return runHapticsTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
