#pragma once
// The host's own command-line options, read before the application loop
// starts. They turn the app into a test bench for a script bundle:
//
//   Brivana [--watch] [--panel[=PORT]] [--bundle PATH [--time-limit SECONDS] [--keep-going]] [--] [URL...]
//   Brivana --help | --version
//
// - `--bundle PATH` loads the script bundle from PATH instead of the app
//   folder's main.jsbundle (the app folder's settings still apply) and turns
//   on the run mode (RunMode.h). `--bundle=PATH` works as well.
// - `--time-limit SECONDS` ends the run with kTimeLimitStatus after that long:
//   decimal seconds ("5", "0.5", "90.25"), above 0, at most a day.
// - `--keep-going` keeps the run alive after an uncaught exception or an
//   unhandled rejection (they are still reported).
// - `--watch` reloads the bundle in place when its file changes or on
//   SIGUSR1 (HostAppDelegate::setReloadOnChange), in either mode; in a run
//   the test starts again with each reload (RunMode.h).
// - `--panel` turns on the live panel (panel/Panel.h) on a free port;
//   `--panel=PORT` on that port (1024...65535). Without it, the launch
//   setting BRIVANA_PANEL (parsePanelSetting) may turn it on.
// - `--help` and `--version` ask for helpText() or versionText() instead of a
//   launch, in either mode, wherever they stand: what follows is not read.
// Each option may be given once. Options begin with "-", which no URL does;
// every other argument, and every argument after "--", is left for the
// application loop, which opens it as a URL. Without options the command line means what it always did.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace testbench {

struct RunOptions {
    enum class Request { Run, Help, Version };
    Request request = Request::Run; // Help, Version: nothing else was read
    std::optional<std::filesystem::path> bundle; // set: the run mode is on
    std::optional<double> timeLimitSeconds;
    bool keepGoing = false;
    bool watch = false;
    std::optional<unsigned short> panelPort; // set: the panel is on (0: a free port)
    std::vector<std::string> arguments; // argv[0] and the URLs, for the application loop

    bool runMode() const { return bundle.has_value(); }
};

// A command line that can't be used: one line saying why.
struct UsageError {
    std::string message;
};

std::variant<RunOptions, UsageError> parseRunOptions(const std::vector<std::string>& argv);

inline constexpr const char* kPanelLaunchSetting = "BRIVANA_PANEL";
// The launch setting's text: "", "0", "off" and "no" leave the panel off
// (nothing); "1", "on" and "yes" turn it on on a free port (0); a number
// 1024...65535 on that port. Anything else: why not, as a UsageError.
std::variant<std::optional<unsigned short>, UsageError> parsePanelSetting(const std::string& text);

// The synopsis, one line.
const char* usageLine();
// What --help prints: the synopsis, the options and the exit statuses.
std::string helpText();
// What --version prints: "Brivana <version>" and a line feed.
std::string versionText();

} // namespace testbench
