// Pattern files (AHAP or pattern dictionaries) as arbitrary text: reading
// must never crash and either succeed or give one line of error; every
// fault and note is one line; what reads and the service would take must
// come back unchanged through AHAP.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string_view>
#include <variant>

#include "FuzzCheck.h"
#include "PatternCheck.h"
#include "PatternFile.h"

namespace {

constexpr fuzzing::Check check{"AHAP fuzzer"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto read = readPatternText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (auto* error = std::get_if<PatternFileError>(&read)) {
        check(!error->message.empty() && error->message.find('\n') == std::string::npos, "error is not one line");
        return 0;
    }
    const PatternFile& input = std::get<PatternFile>(read);
    for (const auto* lines : {&input.malformed, &input.notCarried})
        for (const auto& line : *lines)
            check(!line.empty() && line.find('\n') == std::string::npos, "a fault or note is not one line");
    PatternCheck first = checkPattern(input.dictionary);
    if (!first.refused.empty())
        return 0; // values the service refuses need not survive a trip through AHAP
    auto again = readPatternText(writeAhap(first.events));
    check(std::holds_alternative<PatternFile>(again), "written AHAP does not read back");
    const PatternFile& file = std::get<PatternFile>(again);
    check(file.ahap && file.notCarried.empty(), "written AHAP holds what is not carried");
    check(file.malformed.empty(), "written AHAP is malformed");
    PatternCheck second = checkPattern(file.dictionary);
    check(second.clean(), "written AHAP does not convert cleanly");
    check(second.events.size() == first.events.size(), "events lost through AHAP");
    for (std::size_t i = 0; i < first.events.size(); ++i) {
        const auto& a = first.events[i];
        const auto& b = second.events[i];
        check(a.type() == b.type() && a.relativeTime() == b.relativeTime() && a.duration() == b.duration(),
              "an event changed through AHAP");
        check(a.eventParameters().size() == b.eventParameters().size(), "parameters lost through AHAP");
        for (std::size_t p = 0; p < a.eventParameters().size(); ++p)
            check(a.eventParameters()[p].parameterID() == b.eventParameters()[p].parameterID() &&
                      a.eventParameters()[p].value() == b.eventParameters()[p].value(),
                  "a parameter changed through AHAP");
    }
    return 0;
}
