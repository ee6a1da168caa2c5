#pragma once
// The application delegate of a run-mode launch: the app's own delegate, with
// the bundle read from the run's path instead of the app folder. Everything
// else (services, settings from the app folder, link handling) is the app's.
#include "AppDelegate.h"

namespace testbench {

class BenchAppDelegate : public AppDelegate {
public:
    std::optional<std::filesystem::path> bundleURL() override;
};

} // namespace testbench
