#include "RunOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace testbench {

namespace {

// The longest time limit accepted: a day. A larger figure is far more likely
// a typo (milliseconds for seconds) than a wish.
constexpr double kMaxTimeLimitSeconds = 24 * 60 * 60;

std::optional<double> parseSeconds(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (errno || end != text.c_str() + text.size() || !std::isfinite(value) || !(value > 0) || value > kMaxTimeLimitSeconds)
        return std::nullopt;
    return value;
}

} // namespace

const char* usageLine()
{
    return "usage: Brivana [--bundle PATH [--time-limit SECONDS] [--keep-going]] [--] [URL...]";
}

std::variant<RunOptions, UsageError> parseRunOptions(const std::vector<std::string>& argv)
{
    RunOptions options;
    if (!argv.empty())
        options.arguments.push_back(argv.front());
    bool optionsEnded = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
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
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        auto takeValue = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < argv.size())
                return argv[++i];
            return std::nullopt;
        };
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
            auto seconds = parseSeconds(*value);
            if (!seconds)
                return UsageError{"--time-limit takes a number of seconds above 0 and at most 86400, not \"" + *value + "\""};
            options.timeLimitSeconds = seconds;
        } else if (name == "--keep-going") {
            if (inlineValue)
                return UsageError{"--keep-going takes no value"};
            options.keepGoing = true;
        } else {
            return UsageError{"unknown option \"" + name + "\""};
        }
    }
    if (!options.bundle && (options.timeLimitSeconds || options.keepGoing))
        return UsageError{std::string(options.timeLimitSeconds ? "--time-limit" : "--keep-going") +
                          " only applies to a run of --bundle"};
    return options;
}

} // namespace testbench
