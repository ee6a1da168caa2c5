/*
 * Parses the command line and the panel setting into options or a UsageError, and leaves printing
 * and exiting to the caller. parseRunOptions walks the arguments once, left to right, and returns
 * at the first error, --help or --version, so a mistake further right goes unreported. Numbers
 * pass through parseSeconds and parsePort, which accept a text only when the whole of it is a
 * number in range. The check that ties options to --bundle waits until the walk is over, since the
 * bundle may come last.
 */
#include "RunOptions.h"

#include <charconv>
#include <cmath>

namespace testbench {

namespace {

// The longest time limit accepted: a day. A larger figure is far more likely
// a typo (milliseconds for seconds) than a wish.
constexpr double kMaxTimeLimitSeconds = 24 * 60 * 60;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal seconds: digits, then optionally a point and more digits ("5",
// "0.5", "90.25"). No sign, exponent, hex, spaces or other text: each of
// those is more likely a slip than a wish.
std::optional<double> parseSeconds(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == 0)
        return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        // Steps over the point and marks where the fraction must start: "5." leaves i equal to
        // fraction and is refused, while ".5" has already failed for lack of a leading digit.
        std::size_t fraction = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        if (i == fraction)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    double value = 0;
    // Not strtod: it follows the locale's decimal point.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // "0.0" passes the digit scan and is stopped here by the test above zero; 86400 is accepted,
    // 86400.5 is not, and a figure too large for a double fails through ec.
    if (ec != std::errc() || end != text.data() + text.size() || !(value > 0) || value > kMaxTimeLimitSeconds)
        return std::nullopt;
    return value;
}

// A panel's port: 1024...65535 (below, only root may listen).
std::optional<unsigned short> parsePort(const std::string& text)
{
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing "8080x" stops at the x and fails the end test. The range is checked on the wider
    // type before narrowing, so 70000 is refused instead of wrapping to 4464.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1024 || value > 65535)
        return std::nullopt;
    return static_cast<unsigned short>(value);
}

} // namespace

std::variant<std::optional<unsigned short>, UsageError> parsePanelSetting(const std::string& text)
{
    // Off is a successful result holding an empty optional, while on holds 0. The words are
    // matched before parsePort and by exact case, so "1" means on, and "ON" ends as a UsageError.
    if (text.empty() || text == "0" || text == "off" || text == "no")
        return std::optional<unsigned short>();
    if (text == "1" || text == "on" || text == "yes")
        return std::optional<unsigned short>(0);
    if (auto port = parsePort(text))
        return std::optional<unsigned short>(*port);
    return UsageError{std::string(kPanelLaunchSetting) + " takes on, off or a port 1024...65535"};
}

const char* usageLine()
{
    return "usage: Brivana [--watch] [--panel[=PORT]] [--bundle PATH [--time-limit SECONDS] [--keep-going]] [--] [URL...]";
}

std::string helpText()
{
    // The raw text begins with a line feed, which ends the synopsis line; its line breaks and
    // indentation are printed as they stand.
    return std::string(usageLine()) + R"(
       Brivana --help | --version

Starts the app; each URL is opened once it has launched. With --bundle, runs
a script bundle headless as a test and ends with an exit status.

  --bundle PATH         run PATH instead of the app folder's main.jsbundle
  --time-limit SECONDS  end the run after that long (decimal, above 0, at most 86400)
  --keep-going          report an uncaught error without ending the run
  --watch               reload the bundle in place whenever its file changes,
                        or on SIGUSR1; with --bundle the run starts again on
                        each change, and the exit status is the last run's
  --panel[=PORT]        serve the live device panel on 127.0.0.1 (a free port, or PORT
                        1024...65535) and print its address, with its token, on stderr
  --help                print this and end
  --version             print the version and end
  --                    what follows is never an option

Exit statuses of a run, each with a "[testbench] ...; ending with status N" line:
  N         the script called host.exit(N)
  1         an uncaught exception or unhandled rejection (unless --keep-going)
  2         a bad command line (in either mode)
  3         the bundle did not load, or registered no root component "brivana"
  124       the time limit was reached
  130       stopped by SIGINT (Ctrl-C)
  143       stopped by SIGTERM
  129       stopped by SIGHUP
A normal launch stopped by these signals ends with status 0. With --watch,
stopped while waiting for the next change, a run ends with the status of
its last run; stopped while one is under way, with the signal's status.

BRIVANA_PANEL=on (or a port) does what --panel does; the panel failing to
start ends the launch with status 1.

A run reads BRIVANA_TEST_FILTER into host.modules.TestBench.testFilter (the
example runner then runs only the tests whose names contain it).
)";
}

std::string versionText()
{
    return std::string("Brivana ") + BRIVANA_VERSION + "\n";
}

std::variant<RunOptions, UsageError> parseRunOptions(const std::vector<std::string>& argv)
{
    RunOptions options;
    // The program name is kept unexamined, so one starting with "-" is no option; an empty argv
    // leaves the list empty.
    if (!argv.empty())
        options.arguments.push_back(argv.front());
    bool optionsEnded = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // The emptiness test must come before front(). A lone "-" gets past this branch and is
        // reported as an unknown option.
        if (optionsEnded || arg.empty() || arg.front() != '-') {
            options.arguments.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" or "--name value".
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Splits at the first "=", so "--bundle=a=b.js" names the path "a=b.js". "--bundle=" gives
        // a present but empty value, which differs from no value at all.
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        // Holds i by reference, so taking the next argument also moves the loop past it. That
        // argument is taken whatever it looks like: "--bundle --watch" names a bundle called
        // "--watch".
        auto takeValue = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < argv.size())
                return argv[++i];
            return std::nullopt;
        };
        if (name == "--help" || name == "--version") {
            if (inlineValue)
                return UsageError{name + " takes no value"};
            options.request = name == "--help" ? RunOptions::Request::Help : RunOptions::Request::Version;
            // Returns before the closing check, so "--keep-going --help" still asks for help.
            return options;
        }
        if (name == "--bundle") {
            auto value = takeValue();
            if (!value || value->empty())
                return UsageError{"--bundle needs the path of a script bundle"};
            if (options.bundle)
                return UsageError{"--bundle is given twice"};
            options.bundle = std::filesystem::path(*value);
        } else if (name == "--time-limit") {
            auto value = takeValue();
            if (!value)
                return UsageError{"--time-limit needs a number of seconds"};
            if (options.timeLimitSeconds)
                return UsageError{"--time-limit is given twice"};
            auto seconds = parseSeconds(*value);
            if (!seconds)
                return UsageError{"--time-limit takes decimal seconds above 0 and at most 86400 (such as 5 or 0.5), not \"" +
                                  *value + "\""};
            options.timeLimitSeconds = seconds;
        } else if (name == "--watch") {
            if (inlineValue)
                return UsageError{"--watch takes no value"};
            if (options.watch)
                return UsageError{"--watch is given twice"};
            options.watch = true;
        } else if (name == "--panel") {
            if (options.panelPort)
                return UsageError{"--panel is given twice"};
            // The following argument is never taken as the port: in "--panel 8080", 8080 is left
            // for the application loop. "--panel=" has an empty inline value, which parsePort
            // refuses.
            if (!inlineValue) {
                options.panelPort = 0;
            } else {
                auto port = parsePort(*inlineValue);
                if (!port)
                    return UsageError{"--panel=PORT takes a port 1024...65535, not \"" + *inlineValue + "\""};
                options.panelPort = *port;
            }
        } else if (name == "--keep-going") {
            if (inlineValue)
                return UsageError{"--keep-going takes no value"};
            if (options.keepGoing)
                return UsageError{"--keep-going is given twice"};
            options.keepGoing = true;
        } else {
            return UsageError{"unknown option \"" + name + "\""};
        }
    }
    // With both options given and no bundle, the message names only --time-limit.
    if (!options.bundle && (options.timeLimitSeconds || options.keepGoing))
        return UsageError{std::string(options.timeLimitSeconds ? "--time-limit" : "--keep-going") +
                          " only applies to a run of --bundle"};
    return options;
}

} // namespace testbench
