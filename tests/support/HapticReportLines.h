#pragma once
// Every line a pattern report hears, in order ("event/parameter: reason",
// "-" for none), so two conversions' reports can be compared whole.
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "HapticPatternObject.h"

class HapticReportLines : public HapticPatternReport {
public:
    void skipped(std::optional<std::size_t> event, std::optional<std::size_t> parameter, std::string_view reason) override
    {
        std::ostringstream line;
        line << (event ? std::to_string(*event) : "-") << "/" << (parameter ? std::to_string(*parameter) : "-") << ": "
             << reason;
        lines.push_back(line.str());
    }
    std::vector<std::string> lines;
};
