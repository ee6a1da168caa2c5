/*
 * Turns the command line into a Launch that either ends at once with a status or carries the
 * arguments, panel port and delegate choice for the application loop. Parsing comes first, so a
 * usage error, help or version returns before the environment is read or the run mode begins.
 * exitStatus then picks the early status, the run's or the loop's.
 */
#include "Launch.h"

#include <cstdio>
#include <cstdlib>

#include "BenchAppDelegate.h"
#include "HostAppDelegate.h"
#include "NSClassRegistry.h"
#include "RunMode.h"

namespace testbench {

Launch Launch::fromCommandLine(int argc, char** argv)
{
    Launch launch;
    std::vector<std::string> args(argv, argv + argc);
    auto parsed = parseRunOptions(args);
    if (auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "Brivana: %s (%s)\n", error->message.c_str(), usageLine());
        launch.m_endStatus = kUsageStatus;
        return launch;
    }
    auto& options = std::get<RunOptions>(parsed);
    if (options.request != RunOptions::Request::Run) {
        auto text = options.request == RunOptions::Request::Help ? helpText() : versionText();
        std::fputs(text.c_str(), stdout);
        // A reader that went away (`Brivana --help | head -1`) is not a failure.
        std::fflush(stdout);
        launch.m_endStatus = 0;
        return launch;
    }
    launch.m_panelPort = options.panelPort;
    // Tests presence, not value: a plain --panel stores 0, which counts as set, so the environment
    // is read only without the option.
    if (!launch.m_panelPort) {
        const char* setting = std::getenv(kPanelLaunchSetting);
        auto parsed = parsePanelSetting(setting ? setting : "");
        if (auto* error = std::get_if<UsageError>(&parsed))
            std::fprintf(stderr, "Brivana: %s; the panel stays off\n", error->message.c_str());
        else
            launch.m_panelPort = std::get<std::optional<unsigned short>>(parsed);
    }
    launch.m_arguments = std::move(options.arguments);
    // These point into the strings, so m_arguments must not change afterwards; moving the returned
    // Launch keeps the strings where they are.
    for (auto& a : launch.m_arguments)
        launch.m_pointers.push_back(a.data());
    launch.m_pointers.push_back(nullptr);
    // Read by the launch, in either mode.
    scripthost::HostAppDelegate::setReloadOnChange(options.watch);
    if (options.runMode()) {
        launch.m_runMode = true;
        RunMode::begin(options);
    }
    return launch;
}

std::string Launch::delegateClassName(const std::string& appDelegateClassName) const
{
    return m_runMode ? NSStringFromClass<BenchAppDelegate>() : appDelegateClassName;
}

int Launch::exitStatus(int loopStatus) const
{
    if (m_endStatus)
        return *m_endStatus;
    return m_runMode ? RunMode::exitStatus(loopStatus) : loopStatus;
}

} // namespace testbench
