/*
 * Turns haptic changes into single text lines and such lines back into values. `write` hands each
 * change to the process watcher first, then picks the output's own stream or the process trace,
 * and formats a line only when there is a stream. `parseLine` undoes `formatLine` token by token,
 * so a field renamed in one must be renamed in the other. The stream and the watcher sit in
 * process-wide atomics shared by all outputs, and nothing here closes or deletes either.
 */
#include "HapticTraceOutput.h"

#include <atomic>
#include <charconv>
#include <cstdlib>

namespace {

constexpr std::string_view kPrefix = "haptics ";

std::atomic<std::FILE*> g_processTrace{nullptr};
std::atomic<HapticTraceWatcher*> g_processWatcher{nullptr};

// Gives the text after `key=`, or an empty view when the key differs or nothing follows the sign;
// callers treat both as no match. Testing for '=' right after the key keeps short keys apart from
// longer ones: for "type=X" and key "t", the next character is 'y', so it does not match.
std::string_view valueOf(std::string_view token, std::string_view key)
{
    if (token.size() > key.size() && token.substr(0, key.size()) == key && token[key.size()] == '=')
        return token.substr(key.size() + 1);
    return {};
}

} // namespace

HapticTraceOutput::HapticTraceOutput(std::string source)
    : m_source(std::move(source)), m_stream(nullptr)
{
}

HapticTraceOutput::HapticTraceOutput(std::string source, std::FILE* stream)
    : m_source(std::move(source)), m_stream(stream)
{
}

void HapticTraceOutput::setProcessTrace(std::FILE* stream)
{
    g_processTrace.store(stream);
}

std::FILE* HapticTraceOutput::processTrace()
{
    return g_processTrace.load();
}

std::string HapticTraceOutput::formatLine(const std::string& source, const HapticChange& change,
                                          std::optional<HapticTraceMotors> motors)
{
    double ms = std::chrono::duration<double, std::milli>(change.time.time_since_epoch()).count();
    // Motor levels as written: three decimals, in 0...1 whatever was asked.
    char levels[48] = "";
    if (motors) {
        auto unit = [](float v) { return v > 0 ? (v < 1 ? double(v) : 1.0) : 0.0; }; // NaN too
        // Clamped levels print as five characters each, so the text is at most " heavy=1.000
        // light=1.000", 24 characters, and fits the buffer. Without motors it stays empty and the
        // line ends after the duration.
        std::snprintf(levels, sizeof levels, " heavy=%.3f light=%.3f", unit(motors->heavy), unit(motors->light));
    }
    auto format = [&](char* buffer, std::size_t size) {
        return std::snprintf(buffer, size,
                             "haptics source=%s t=%.3f %s event=%llu type=%s intensity=%.3f sharpness=%.3f duration=%.3f%s\n",
                             source.c_str(), ms, change.kind == HapticChange::Kind::Start ? "start" : "end",
                             static_cast<unsigned long long>(change.eventId), change.eventType.c_str(),
                             double(change.intensity), double(change.sharpness), change.duration, levels);
    };
    // Event types are short; a long one (any string passes through) gets a second try.
    std::string line(200, '\0');
    // The size counts the terminating null, which lands on the string's own terminator. The result
    // is the full length wanted, even when the text was cut.
    int n = format(line.data(), line.size() + 1);
    if (n < 0)
        return {};
    // For example, a result of 260 means only 200 characters were kept; the string grows to 260
    // and the second pass fits exactly.
    if (static_cast<std::size_t>(n) > line.size()) {
        line.assign(n, '\0');
        format(line.data(), line.size() + 1);
    }
    line.resize(n);
    return line;
}

void HapticTraceOutput::setProcessWatcher(HapticTraceWatcher* watcher)
{
    // Release pairs with the acquire in `write`: a thread that sees the pointer also sees the
    // watcher as it was set up before this call.
    g_processWatcher.store(watcher, std::memory_order_release);
}

void HapticTraceOutput::write(const HapticChange& change, std::optional<HapticTraceMotors> motors)
{
    // One load into a local, so a watcher replaced meanwhile cannot turn null between the test and
    // the call. The old one may still be called just after the swap, which is why it has to stay
    // alive.
    if (auto* watcher = g_processWatcher.load(std::memory_order_acquire))
        watcher->traced(m_source, change, motors);
    std::FILE* stream = m_stream ? m_stream : processTrace();
    if (!stream)
        return;
    std::string line = formatLine(m_source, change, motors);
    // One write per line: stdio locks the stream for each call.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

std::optional<HapticTraceLine> HapticTraceOutput::parseLine(std::string_view line)
{
    // On a line shorter than the prefix, `substr` gives a shorter view and the comparison fails.
    // The prefix ends in a space, so stripping line ends below never eats into it and
    // `remove_prefix` stays in range.
    if (line.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    line.remove_prefix(kPrefix.size());

    HapticTraceLine out;
    // One bit per required field: 1 for start or end, 2 source, 4 time, 8 event, 16 type. All five
    // add up to 31; a line without its type stops at 15 and is refused. The other fields keep
    // their defaults when absent.
    int seen = 0;
    // `strtod` needs a terminated string, hence the copy. The number must use up the whole value,
    // so "1.5x" fails.
    auto toDouble = [](std::string_view v, double& d) {
        std::string s(v);
        char* end = nullptr;
        d = std::strtod(s.c_str(), &end);
        return !s.empty() && end == s.c_str() + s.size();
    };
    while (!line.empty()) {
        // With no space left, the token is the whole rest and the loop ends after it. Two spaces
        // in a row give an empty token, which matches no branch.
        auto space = line.find(' ');
        std::string_view token = line.substr(0, space);
        line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
        double d = 0;
        std::string_view v;
        // A token no branch accepts is skipped, so lines with additional fields still parse, and a
        // repeated field overwrites the earlier one. A malformed number is skipped too: for `t`
        // that leaves its bit unset and the line is refused, while for `intensity` the value just
        // stays 0.
        if (token == "start" || token == "end") {
            out.kind = token == "start" ? HapticChange::Kind::Start : HapticChange::Kind::End;
            seen |= 1;
        } else if (!(v = valueOf(token, "source")).empty()) {
            out.source = v;
            seen |= 2;
        } else if (!(v = valueOf(token, "t")).empty() && toDouble(v, d)) {
            out.timeMs = d;
            seen |= 4;
        } else if (!(v = valueOf(token, "event")).empty()) {
            if (std::from_chars(v.data(), v.data() + v.size(), out.eventId).ec != std::errc())
                return std::nullopt;
            seen |= 8;
        } else if (!(v = valueOf(token, "type")).empty()) {
            out.eventType = v;
            seen |= 16;
        } else if (!(v = valueOf(token, "intensity")).empty() && toDouble(v, d)) {
            out.intensity = float(d);
        } else if (!(v = valueOf(token, "sharpness")).empty() && toDouble(v, d)) {
            out.sharpness = float(d);
        } else if (!(v = valueOf(token, "duration")).empty() && toDouble(v, d)) {
            out.duration = d;
        } else if (!(v = valueOf(token, "heavy")).empty() && toDouble(v, d)) {
            out.heavy = float(d);
        } else if (!(v = valueOf(token, "light")).empty() && toDouble(v, d)) {
            out.light = float(d);
        }
    }
    if (seen != 31)
        return std::nullopt;
    return out;
}
