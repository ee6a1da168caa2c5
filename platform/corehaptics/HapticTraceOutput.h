#pragma once
// A HapticOutput that writes one line per change of what is felt, for people
// and programs alike:
//
//   haptics source=device t=81234.567 start event=3 type=HapticContinuous intensity=0.800 sharpness=0.400 duration=0.500
//   haptics source=device t=81734.601 end event=3 type=HapticContinuous intensity=0.800 sharpness=0.400 duration=0.500
//   haptics source=controller2 t=81240.002 start event=7 type=HapticContinuous intensity=0.800 sharpness=0.250 duration=0.100 heavy=0.800 light=0.400
//
// `t` is the change's monotonic (steady clock) time in milliseconds; `source`
// names the output (no spaces). An output with motors (a controller) adds
// `heavy` and `light`: the levels, 0...1, its low- and high-frequency motors
// are left at after the change, so a reader can draw them as steps. Each
// line is written with one call, so lines of different outputs never
// interleave. `parseLine` reads a line back; a line without motor levels
// (the device's, or one written before they existed) still parses.
//
// Where lines go: an output made with a stream writes there. One made
// without follows the process's trace (`setProcessTrace`), read at every
// line: nowhere until the process turns it on. The app turns it on (stderr)
// at launch; test and benchmark programs leave it off, so their output is
// not flooded, and a test that reads trace lines points it at a file.
//
// Watching: a process may also set one watcher (`setProcessWatcher`) that
// is handed the facts of every line as it is written, whether or not lines
// go anywhere (the live panel). Without one, a line costs one more atomic
// load and nothing else.
#include <cstdio>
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
    std::optional<float> heavy; // motor levels after the change, when the output has motors
    std::optional<float> light;
};

// The levels of an output's two motors, each 0...1.
struct HapticTraceMotors {
    float heavy = 0;
    float light = 0;
};

// Sees the facts of each trace line, on the thread that writes it (an
// engine's playback strand), one change at a time per output. Must return
// quickly: the output waits for it.
class HapticTraceWatcher {
public:
    virtual ~HapticTraceWatcher() = default;
    virtual void traced(const std::string& source, const HapticChange& change,
                        const std::optional<HapticTraceMotors>& motors) = 0;
};

class HapticTraceOutput : public HapticOutput {
public:
    // Follows the process's trace.
    explicit HapticTraceOutput(std::string source);
    // Always writes to `stream`.
    HapticTraceOutput(std::string source, std::FILE* stream);

    void apply(const HapticChange& change) override { write(change, std::nullopt); }
    // The change's line, with the motor levels after it when given. Callable
    // from any thread.
    void write(const HapticChange& change, std::optional<HapticTraceMotors> motors);

    static std::string formatLine(const std::string& source, const HapticChange& change,
                                  std::optional<HapticTraceMotors> motors = std::nullopt);
    // Nothing when the line is not a haptics trace line.
    static std::optional<HapticTraceLine> parseLine(std::string_view line);

    // Where outputs without a stream of their own write; null (the start)
    // turns their lines off. Thread-safe.
    static void setProcessTrace(std::FILE* stream);
    static std::FILE* processTrace();
    // The one watcher of every output (null: none, the start). It must live
    // as long as the process. Thread-safe.
    static void setProcessWatcher(HapticTraceWatcher* watcher);

private:
    std::string m_source;
    std::FILE* m_stream; // null: the process's trace
};
