#pragma once
// Game controllers a test attaches and detaches: each is a real SDL virtual
// gamepad plugged in on the controller layer's own SDL thread, so the layer
// sees it connect and disconnect like any hotplug, and drives its motors
// through SDL; what the motors were told, and the haptic events felt on
// them, are kept per controller.
//
// Guarantees:
// - A controller's id is the number the layer gives its connection
//   (GCController::number), so its trace lines read "source=controller<id>".
//   Ids count from 1 and are never reused; a controller the layer saw that
//   the bench did not attach (a real one) takes a number too, which is then
//   no id of the bench's. A detached controller's records stay readable while
//   it is among the last kKeptDetached detached; older ones are dropped, so a
//   long run of attaches and detaches holds a bounded number of records.
// - `startNewRun` (a reloaded script) empties the records of the controllers
//   still attached and drops those of the detached ones, so the new run reads
//   only what happened in it, as after a fresh launch; an id given before it
//   that is no longer attached is then refused as of an earlier run.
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

#include "HapticRecordingOutput.h"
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
    using FeltResult = std::variant<std::vector<HapticChange>, std::string>;             // the changes, or why not

    static VirtualControllers& shared();

    void attach(Pad pad, std::function<void(AttachResult)> done);
    void detach(int id, std::function<void(DetachResult)> done);
    // Why not, when no controller ever had this id or its record was dropped.
    RecordResult motorRecord(int id) const;
    // Each change felt on the controller's motors (haptic events; audio is
    // not felt), in order; why not as for motorRecord.
    FeltResult feltRecord(int id) const;
    // Controllers whose records are held now: those attached and the detached
    // ones kept (for tests and the soak).
    std::size_t recordsHeld() const;
    void startNewRun();

private:
    VirtualControllers() = default;
    struct Entry {
        std::string name;
        std::unique_ptr<MotorRecorder> motors;
        std::shared_ptr<HapticRecordingOutput> felt;
        int instanceId = -1; // SDL's; -1 once detached
    };
    // The entry of `id`, or why there is none. With m_mutex held.
    std::variant<const Entry*, std::string> find(int id, const char* record) const;
    bool given(int id) const { return id >= 1 && static_cast<std::size_t>(id) < m_given.size() && m_given[id]; }

    mutable std::mutex m_mutex;
    std::map<int, Entry> m_entries; // attached, and detached still kept
    std::deque<int> m_detached;     // ids of the detached still kept, oldest first
    std::vector<bool> m_given;      // by id: given by the bench (a bit per connection the layer numbered)
    std::size_t m_runFirstId = 0;   // ids below were given before the current run
};

} // namespace testbench
