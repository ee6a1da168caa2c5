#pragma once
// What the device's own haptic output played, kept for a test bench: the
// device output becomes a tee into its usual stderr trace and a record.
//
// `install` (main thread, before any haptic engine is made, since engines
// take the device output when they are created) is idempotent; `record`
// answers null until it has run. `startNewRun` empties the record, so a
// reloaded script reads only what its own run played.
#include <memory>

#include "HapticOutput.h"
#include "HapticRecordingOutput.h"

namespace testbench {

// Hands each change to both outputs, in order; the device is gone when
// either says so.
class HapticTeeOutput final : public HapticOutput {
public:
    HapticTeeOutput(std::shared_ptr<HapticOutput> first, std::shared_ptr<HapticOutput> second)
        : m_first(std::move(first)), m_second(std::move(second))
    {
    }
    void apply(const HapticChange& change) override
    {
        m_first->apply(change);
        m_second->apply(change);
    }
    std::optional<CHHapticEngineStoppedReason> deviceGone() const override
    {
        if (auto reason = m_first->deviceGone())
            return reason;
        return m_second->deviceGone();
    }

private:
    const std::shared_ptr<HapticOutput> m_first;
    const std::shared_ptr<HapticOutput> m_second;
};

class DeviceHapticRecord {
public:
    static std::shared_ptr<HapticRecordingOutput> install();
    static std::shared_ptr<HapticRecordingOutput> record();
    static void startNewRun();
};

} // namespace testbench
