#include "HapticsTool.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "JsonText.h"
#include "PatternCheck.h"
#include "PatternFile.h"
#include "Plot.h"

namespace {

constexpr int kClean = 0;
constexpr int kLeftOut = 1;
constexpr int kFailed = 2;

const char* const kUsage = R"(usage:
  brivana-haptics plot INPUT OUTPUT.png|OUTPUT.svg    picture of a pattern (dictionary .json or .ahap)
  brivana-haptics trace INPUT|- OUTPUT.png|OUTPUT.svg  picture of the "haptics ..." lines an app wrote
  brivana-haptics check INPUT...                       what the app skips and the service refuses
  brivana-haptics convert INPUT OUTPUT.ahap|OUTPUT.json
exit status: 0 nothing left out, 1 something skipped, refused or not carried, 2 error
)";

std::optional<std::string> readFile(const std::string& path, std::ostream& err)
{
    if (path == "-")
        return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << path << ": cannot be read\n";
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string& path, const std::string& text, std::ostream& err)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) {
        err << path << ": cannot be written\n";
        return false;
    }
    return true;
}

std::optional<PatternFile> readPattern(const std::string& path, std::ostream& err)
{
    auto text = readFile(path, err);
    if (!text)
        return std::nullopt;
    auto file = readPatternText(*text);
    if (auto* error = std::get_if<PatternFileError>(&file)) {
        err << path << ": " << error->message << "\n";
        return std::nullopt;
    }
    return std::get<PatternFile>(std::move(file));
}

// Lists what was left out on `to`; answers whether anything was.
bool listLeftOut(const std::string& path, const PatternFile& file, const PatternCheck& check, std::ostream& to)
{
    for (const auto& line : file.notCarried)
        to << path << ": not carried: " << line << "\n";
    for (const auto& line : check.skipped)
        to << path << ": skipped: " << line << "\n";
    for (const auto& line : check.refused)
        to << path << ": refused: " << line << "\n";
    return !file.notCarried.empty() || !check.clean();
}

bool endsWith(const std::string& s, const char* suffix)
{
    std::string x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

std::string baseName(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int plot(const std::string& input, const std::string& output, std::ostream& err)
{
    auto file = readPattern(input, err);
    if (!file)
        return kFailed;
    PatternCheck check = checkPattern(file->dictionary);
    bool leftOut = listLeftOut(input, *file, check, err);
    std::string title = baseName(input) + "  (" + std::to_string(check.events.size()) + " events)";
    std::string error;
    if (!writePatternPicture(output, check.events, title, error)) {
        err << error << "\n";
        return kFailed;
    }
    return leftOut ? kLeftOut : kClean;
}

int trace(const std::string& input, const std::string& output, std::ostream& err)
{
    auto text = readFile(input, err);
    if (!text)
        return kFailed;
    Trace t = readTrace(*text);
    if (t.spans.empty()) {
        err << input << ": no haptics trace lines\n";
        return kFailed;
    }
    std::string title = (input == "-" ? std::string("trace") : baseName(input)) + "  (" +
                        std::to_string(t.spans.size()) + " events played)";
    std::string error;
    if (!writeTracePicture(output, t, title, error)) {
        err << error << "\n";
        return kFailed;
    }
    return kClean;
}

int check(const std::vector<std::string>& inputs, std::ostream& out, std::ostream& err)
{
    int status = kClean;
    for (const auto& input : inputs) {
        auto file = readPattern(input, err);
        if (!file) {
            status = kFailed;
            continue;
        }
        PatternCheck c = checkPattern(file->dictionary);
        if (listLeftOut(input, *file, c, out))
            status = std::max(status, kLeftOut);
        else
            out << input << ": ok, " << c.events.size() << " events\n";
    }
    return status;
}

int convert(const std::string& input, const std::string& output, std::ostream& err)
{
    auto file = readPattern(input, err);
    if (!file)
        return kFailed;
    PatternCheck check = checkPattern(file->dictionary);
    bool leftOut = listLeftOut(input, *file, check, err);
    std::string text;
    if (endsWith(output, ".ahap"))
        text = writeAhap(check.events);
    else if (endsWith(output, ".json"))
        // From AHAP, the dictionary as read; from a dictionary, what the app keeps of it.
        text = formatJsonText(file->ahap ? file->dictionary : patternDictionaryOf(check.events));
    else {
        err << output << ": give a name ending in .ahap or .json\n";
        return kFailed;
    }
    if (!writeFile(output, text, err))
        return kFailed;
    return leftOut ? kLeftOut : kClean;
}

} // namespace

int runHapticsTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    auto usage = [&] {
        err << kUsage;
        return kFailed;
    };
    if (arguments.empty())
        return usage();
    const std::string& command = arguments[0];
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "plot" && rest.size() == 2)
        return plot(rest[0], rest[1], err);
    if (command == "trace" && rest.size() == 2)
        return trace(rest[0], rest[1], err);
    if (command == "check" && !rest.empty())
        return check(rest, out, err);
    if (command == "convert" && rest.size() == 2)
        return convert(rest[0], rest[1], err);
    if (command == "help" || command == "--help" || command == "-h") {
        out << kUsage;
        return kClean;
    }
    return usage();
}
