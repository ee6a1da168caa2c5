#pragma once
// A HapticOutput that writes one line per change of what is felt, for people
// and programs alike:
//
//   haptics source=device t=81234.567 start event=3 type=HapticContinuous intensity=0.800 sharpness=0.400 duration=0.500
//   haptics source=device t=81734.601 end event=3 type=HapticContinuous intensity=0.800 sharpness=0.400 duration=0.500
//
// `t` is the change's monotonic (steady clock) time in milliseconds; `source`
// names the output (no spaces). Each line is written with one call, so lines
// of different outputs never interleave. `parseLine` reads a line back.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "HapticOutput.h"

struct HapticTraceLine {
    std::string source;
    double timeMs = 0;
    HapticChange::Kind kind = HapticChange::Kind::Start;
    std::uint64_t eventId = 0;
    std::string eventType;
    float intensity = 0;
    float sharpness = 0;
    double duration = 0;
    // A controller's motor levels after the change, on its lines only.
    std::optional<float> heavy, light;
};

class HapticTraceOutput : public HapticOutput {
public:
    explicit HapticTraceOutput(std::string source, std::FILE* stream = stderr);
    void apply(const HapticChange& change) override;

    static std::string formatLine(const std::string& source, const HapticChange& change);
    // Nothing when the line is not a haptics trace line.
    static std::optional<HapticTraceLine> parseLine(std::string_view line);

private:
    std::string m_source;
    std::FILE* m_stream;
};
