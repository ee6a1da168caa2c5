#pragma once
// A trace: the `haptics …` lines an app wrote (HapticTraceOutput), read back
// as what each output played. Times are seconds from the first line.
//
// An event that started and has no end line was still playing when the trace
// stopped: it is kept open, not given the end its stated duration promised.
// A source whose lines carry motor levels (a controller's `heavy=` and
// `light=`) keeps them as steps over time.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TraceSpan {
    std::size_t source = 0; // index into Trace::sources
    std::uint64_t eventId = 0;
    std::string eventType;
    double start = 0, end = 0; // an open span ends at the trace's last time
    float intensity = 0, sharpness = 0;
    bool open = false;         // started and never ended in the trace
};

struct TraceSource {
    std::string name;
    // (seconds, level) after each change, on a controller's lines only.
    std::vector<std::pair<double, float>> heavy, light;
    bool hasMotors() const { return !heavy.empty() || !light.empty(); }
};

struct Trace {
    std::vector<TraceSource> sources; // in order of first appearance
    std::vector<TraceSpan> spans;     // in order of their start
    std::size_t otherLines = 0;       // lines that were not trace lines
    double duration = 0;              // to the last line or the last end
    bool hasOpenSpans = false;
};

// Reads trace lines; other lines (anything else on stderr) are counted and
// skipped.
Trace readTrace(const std::string& text);
