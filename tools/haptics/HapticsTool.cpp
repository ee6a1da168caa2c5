#include "HapticsTool.h"

#include <fstream>
#include <initializer_list>
#include <utility>
#include <optional>

#include "InputFile.h"
#include "JsonText.h"
#include "PatternCheck.h"
#include "PatternFile.h"
#include "Plot.h"
#include "TextEncoding.h"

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
inputs: UTF-8 without a byte-order mark, at most 256 MiB; memory: check about the input's size,
  plot about 6.5 times it, convert up to 15 times, either up to 25 times for millions of tiny values
)";

std::optional<InputFile> readInput(const std::string& path, std::ostream& err)
{
    std::string error;
    auto input = InputFile::read(path, error);
    if (!input)
        err << error << "\n";
    return input;
}

// An output that is the input would destroy it; answers whether `output` is another file.
bool isNotTheInput(const InputFile& input, const std::string& inputPath, const std::string& output, std::ostream& err)
{
    if (!input.isAt(output))
        return true;
    err << output << ": is the input " << inputPath << "; give another output\n";
    return false;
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

// Writes the lines of `groups` (a label and its lines, as "path: label:
// line"), at most kMaximumListedLines, then how many more there were
// (`unkept` more were counted and not kept).
void listLines(const std::string& path, std::initializer_list<std::pair<const char*, const std::vector<std::string>*>> groups,
               std::ostream& to, std::size_t unkept = 0)
{
    std::size_t listed = 0, more = unkept;
    for (const auto& [label, lines] : groups) {
        for (const auto& line : *lines) {
            if (listed == kMaximumListedLines) {
                ++more;
                continue;
            }
            ++listed;
            to << path << ": " << label << line << "\n";
        }
    }
    if (more > 0)
        to << path << ": and " << more << " more\n";
}

// The pattern in `text`, or nothing after the lines saying why. An AHAP file
// with faults of structure lists them all and is not taken.
std::optional<PatternFile> readPattern(const std::string& path, std::string&& text, std::ostream& err)
{
    auto file = takePatternText(std::move(text));
    if (auto* error = std::get_if<PatternFileError>(&file)) {
        err << path << ": " << error->message << "\n";
        return std::nullopt;
    }
    auto& read = std::get<PatternFile>(file);
    listLines(path, {{"", &read.malformed}}, err);
    if (!read.malformed.empty())
        return std::nullopt;
    return std::move(read);
}

// What was left out, one line each: "not carried: ...", "skipped: ...", "refused: ...".
std::vector<std::string> leftOut(const PatternFile& file, const PatternCheck& check)
{
    std::vector<std::string> lines;
    for (const auto& line : file.notCarried)
        lines.push_back("not carried: " + line);
    for (const auto& line : check.skipped)
        lines.push_back("skipped: " + line);
    for (const auto& line : check.refused)
        lines.push_back("refused: " + line);
    return lines;
}

// Lists what was left out on `to`; answers whether anything was.
bool listLeftOut(const std::string& path, const PatternFile& file, const PatternCheck& check, std::ostream& to)
{
    listLines(path, {{"not carried: ", &file.notCarried}, {"skipped: ", &check.skipped}, {"refused: ", &check.refused}},
              to, check.skippedPast + check.refusedPast);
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
    std::optional<PatternFile> file;
    {
        auto in = readInput(input, err);
        if (!in || !isNotTheInput(*in, input, output, err) || !(file = readPattern(input, in->takeText(), err)))
            return kFailed;
    }
    PatternCheck check = checkPattern(std::move(file->dictionary), file->eventEntries);
    bool anyLeftOut = listLeftOut(input, *file, check, err);
    // The picture says what is left out too: it is often looked at without the run's stderr.
    std::vector<std::string> notes = leftOut(*file, check);
    PatternPicture picture(std::move(check.events), std::move(file->audioFiles), std::move(file->controls),
                           std::move(notes));
    std::string title = baseName(input) + "  (" + countOf(picture.eventCount(), "event") + ")";
    std::string error;
    if (!writePatternPicture(output, picture, title, error)) {
        err << error << "\n";
        return kFailed;
    }
    return anyLeftOut ? kLeftOut : kClean;
}

int trace(const std::string& input, const std::string& output, std::ostream& err)
{
    Trace t;
    {
        auto in = readInput(input, err);
        if (!in || !isNotTheInput(*in, input, output, err))
            return kFailed;
        if (auto problem = encodingProblem(in->text())) {
            err << input << ": line 1, column 1: " << *problem << "\n";
            return kFailed;
        }
        t = readTrace(in->text());
    }
    if (t.spans.empty()) {
        err << input << ": no haptics trace lines\n";
        return kFailed;
    }
    std::string title = (input == "-" ? std::string("trace") : baseName(input)) + "  (" +
                        countOf(t.spans.size(), "event") + " played)";
    std::string error;
    if (!writeTracePicture(output, t, title, error)) {
        err << error << "\n";
        return kFailed;
    }
    return kClean;
}

// Every problem of every file is listed: faults of structure (an error) on
// `err`, then what the app skips, the service refuses or AHAP cannot carry
// on `out`, also for a file with faults, so one run shows all. Each file's
// events are checked as they are read (checkPatternText): its whole value is
// never held.
int check(const std::vector<std::string>& inputs, std::ostream& out, std::ostream& err)
{
    int status = kClean;
    for (const auto& input : inputs) {
        std::variant<CheckedText, PatternFileError> read;
        if (auto in = readInput(input, err))
            read = checkPatternText(in->text(), kMaximumListedLines);
        else {
            status = kFailed;
            continue;
        }
        if (auto* error = std::get_if<PatternFileError>(&read)) {
            err << input << ": " << error->message << "\n";
            status = kFailed;
            continue;
        }
        auto& c = std::get<CheckedText>(read);
        listLines(input, {{"", &c.malformed}}, err, c.malformedPast);
        listLines(input, {{"not carried: ", &c.notCarried}, {"skipped: ", &c.check.skipped}, {"refused: ", &c.check.refused}},
                  out, c.notCarriedPast + c.check.skippedPast + c.check.refusedPast);
        if (!c.malformed.empty())
            status = kFailed;
        else if (!c.notCarried.empty() || !c.check.clean())
            status = std::max(status, kLeftOut);
        else
            out << input << ": ok, " << countOf(c.eventCount, "event") << "\n";
    }
    return status;
}

int convert(const std::string& input, const std::string& output, std::ostream& err)
{
    std::optional<PatternFile> file;
    {
        auto in = readInput(input, err);
        if (!in || !isNotTheInput(*in, input, output, err) || !(file = readPattern(input, in->takeText(), err)))
            return kFailed;
    }
    // Written below when read from AHAP; otherwise not needed again.
    PatternCheck check = checkPattern(file->ahap ? file->dictionary : std::move(file->dictionary), file->eventEntries);
    bool anyLeftOut = listLeftOut(input, *file, check, err);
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
    return anyLeftOut ? kLeftOut : kClean;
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
