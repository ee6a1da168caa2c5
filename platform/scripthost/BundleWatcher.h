#pragma once
// Watches a script bundle for changes and says so once a burst of them has
// gone quiet, so a reload reads the whole new bundle.
//
// Guarantees:
// - The bundle's folder is watched (inotify), not the file: bundlers replace
//   the file by a rename or write it in pieces, and a file watch would be
//   lost with the old file. Only changes to the bundle's own name count:
//   written and closed, modified, created, moved in or out, deleted.
// - `changed` runs on `queue` once a change has been followed by a quiet
//   spell without another on the queue's clock (a test steps a
//   ManualHostClock); a burst of changes is one call. The spell is
//   kQuietPeriod after a write that may go on (modified, created, deleted),
//   and only kSettlePeriod after one that says the file is whole (written
//   and closed, or renamed into place), so a save reloads at once.
// - The inotify reader is a thread of the watcher's own that sleeps in
//   poll(); it only posts to the queue. After the destructor returns (on the
//   queue's thread or any other) `changed` is never called again.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "DispatchQueue.h"
#include "HostClock.h"
#include "Result.h"

namespace scripthost {

// The quiet-period rule, with time handed in: each change moves the moment
// the burst counts as over; `take` says, once, that it is over.
class ChangeBurst {
public:
    ChangeBurst(HostClock::Duration quiet, HostClock::Duration settle) : m_quiet(quiet), m_settle(settle) {}
    // `whole`: the change says the file is complete now.
    void note(HostClock::TimePoint now, bool whole) { m_dueAt = now + (whole ? m_settle : m_quiet); }
    // When the burst will be over, while one is open.
    std::optional<HostClock::TimePoint> dueAt() const { return m_dueAt; }
    // True once per burst, at or after its due time.
    bool take(HostClock::TimePoint now);

private:
    HostClock::Duration m_quiet;
    HostClock::Duration m_settle;
    std::optional<HostClock::TimePoint> m_dueAt;
};

class BundleWatcher {
public:
    // Long enough to span the pieces of one write, short beside a reload.
    static constexpr std::chrono::milliseconds kQuietPeriod{25};
    // Enough to take in the events that come with a finished save.
    static constexpr std::chrono::milliseconds kSettlePeriod{2};

    // Starts watching; why not when the folder can't be watched. `queue` must
    // outlive the watcher.
    static host::Result<std::unique_ptr<BundleWatcher>> watch(const std::filesystem::path& bundle, DispatchQueue& queue,
                                                              std::function<void()> changed);
    ~BundleWatcher();
    BundleWatcher(const BundleWatcher&) = delete;
    BundleWatcher& operator=(const BundleWatcher&) = delete;

private:
    struct Shared; // what the queue's blocks hold
    BundleWatcher(int inotifyFd, int wakeFd, std::string fileName, std::shared_ptr<Shared> shared);
    void read();

    int m_inotifyFd;
    int m_wakeFd;
    std::string m_fileName;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace scripthost
