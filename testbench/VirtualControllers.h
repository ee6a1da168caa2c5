#pragma once
// Game controllers a test attaches and detaches: each is a real SDL virtual
// gamepad plugged in on the controller layer's own SDL thread, so the layer
// sees it connect and disconnect like any hotplug, and drives its motors
// through SDL; what the motors were told is kept per controller.
//
// Guarantees:
// - Ids count from 1 and are never reused. A detached controller's motor
//   record stays readable while it is among the last kKeptDetached detached;
//   an older one is dropped, so a long run of attaches and detaches holds a
//   bounded number of records.
// - At most kMaxAttached are attached at once; another attach fails with a
//   message instead of growing SDL's device list without bound.
// - Completions run on the layer's SDL thread (or the caller's, when the
//   layer runs without SDL and the attach fails at once).
// - Lives as long as the process (SDL keeps pointers to the records).
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "MotorRecorder.h"

namespace testbench {

class VirtualControllers {
public:
    static constexpr std::size_t kMaxAttached = 16;
    static constexpr std::size_t kKeptDetached = 64;

    struct Pad {
        std::string name;
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        bool rumble = true;
    };
    using AttachResult = std::variant<int, std::string>; // id, or why not
    using DetachResult = std::optional<std::string>;     // nothing, or why not
    using RecordResult = std::variant<std::vector<MotorRecorder::Sample>, std::string>; // the record, or why not

    static VirtualControllers& shared();

    void attach(Pad pad, std::function<void(AttachResult)> done);
    void detach(int id, std::function<void(DetachResult)> done);
    // Why not, when no controller ever had this id or its record was dropped.
    RecordResult motorRecord(int id) const;
    // Controllers whose records are held now: those attached and the detached
    // ones kept (for tests and the soak).
    std::size_t recordsHeld() const;

private:
    VirtualControllers() = default;
    struct Entry {
        std::string name;
        std::unique_ptr<MotorRecorder> motors;
        int instanceId = -1; // SDL's; -1 once detached
    };

    mutable std::mutex m_mutex;
    std::map<int, Entry> m_entries; // attached, and detached still kept
    std::deque<int> m_detached;     // ids of the detached still kept, oldest first
    int m_nextId = 1;
};

} // namespace testbench
