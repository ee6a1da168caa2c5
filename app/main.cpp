// The process entry: starts the application loop with AppDelegate.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AppDelegate.h"
#include "BuildConfig.h"
#include "HapticTraceOutput.h"
#include "Launch.h"
#include "NSClassRegistry.h"
#include "Panel.h"
#include "RunLoop.h"
#include "SignalWatcher.h"
#include "UIApplicationMain.h"

namespace {
// The platform's autorelease pool: a scope. Objects here are reference
// counted, so it has nothing to drain.
struct AutoreleasePool {};

// Before the other initialisers of the executable and before main: a stop
// signal that comes while the process is still starting then waits for the
// signal watcher instead of ending the process with no clean-up.
//
// The JavaScript engine suspends its threads with a signal, SIGUSR1 unless
// JSC_SIGNAL_FOR_GC names another; SIGUSR1 is the app's reload request, and
// one sent to the process could land on an engine thread and crash it. The
// launcher sets it before the engine's library loads; this covers the
// application started on its own, as the engine reads it when it starts.
[[gnu::constructor(101)]] void prepareSignals()
{
    SignalWatcher::prepareProcess();
    setenv("JSC_SIGNAL_FOR_GC", std::to_string(SIGRTMIN + 4).c_str(), 0);
}
} // namespace

int main(int argc, char* argv[])
{
    RunLoop::main(); // this thread is the main thread
    // What the device and the controllers play shows on stderr, as the
    // "haptics ..." lines that brivana-haptics draws; other programs keep it off.
    HapticTraceOutput::setProcessTrace(stderr);
    // The host's own options (a bundle run as a test); without them the
    // command line goes on untouched.
    auto launch = testbench::Launch::fromCommandLine(argc, argv);
    if (launch.endsHere())
        return launch.exitStatus(0);
    // The live panel, only when asked for: off, nothing of it exists.
    if (auto port = launch.panelPort()) {
        auto configuration = [] {
            auto table = BuildConfig::table();
            return std::map<std::string, std::string>(table.begin(), table.end());
        };
        if (auto why = panel::Panel::start(*port, {.configuration = configuration})) {
            std::fprintf(stderr, "Brivana: --panel: %s\n", why->c_str());
            return 1;
        }
    }
    std::string appDelegateClassName;
    int status;
    {
        [[maybe_unused]] AutoreleasePool pool;
        appDelegateClassName = launch.delegateClassName(NSStringFromClass<AppDelegate>());
        status = UIApplicationMain(launch.argc(), launch.argv(), nullptr, appDelegateClassName.c_str());
    }
    panel::Panel::stop();
    return launch.exitStatus(status);
}
