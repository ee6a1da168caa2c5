#pragma once
// What the process entry asks of the command line before it starts the
// application loop: the host's own options are read and taken out, the run
// mode turned on when asked for, and the delegate class chosen.
//
//   auto launch = testbench::Launch::fromCommandLine(argc, argv);
//   if (launch.endsHere()) return launch.exitStatus(0);
//   status = UIApplicationMain(launch.argc(), launch.argv(), nullptr,
//                              launch.delegateClassName(NSStringFromClass<AppDelegate>()).c_str());
//   return launch.exitStatus(status);
//
// A command line with no options is passed on untouched and changes nothing.
// A bad one prints one line (and the synopsis) on stderr and ends here with
// kUsageStatus; --help and --version print on stdout and end here with 0.
#include <optional>
#include <string>
#include <vector>

namespace testbench {

class Launch {
public:
    // Main thread, after RunLoop::main().
    static Launch fromCommandLine(int argc, char** argv);

    // Nothing is launched: a bad command line, --help or --version.
    bool endsHere() const { return m_endStatus.has_value(); }
    // The arguments left for the application loop (argv[0] and URLs).
    int argc() const { return static_cast<int>(m_pointers.size()) - 1; }
    char** argv() { return m_pointers.data(); }
    std::string delegateClassName(const std::string& appDelegateClassName) const;
    // The live panel, when asked for by --panel or BRIVANA_PANEL: its port
    // (0: a free one). A bad BRIVANA_PANEL is said on stderr and leaves it off.
    std::optional<unsigned short> panelPort() const { return m_panelPort; }
    int exitStatus(int loopStatus) const;

private:
    std::optional<int> m_endStatus;
    bool m_runMode = false;
    std::optional<unsigned short> m_panelPort;
    std::vector<std::string> m_arguments;
    std::vector<char*> m_pointers; // into m_arguments, null-terminated
};

} // namespace testbench
