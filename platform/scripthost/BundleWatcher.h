#pragma once
// Watches a script bundle for changes and says so once a burst of them has
// gone quiet, so a reload reads the whole new bundle.
//
// Guarantees:
// - The bundle's folder is watched (inotify), not the file: bundlers replace
//   the file by a rename or write it in pieces, and a file watch would be
//   lost with the old file. Only changes to the bundle's own name count:
//   written and closed, modified, created, moved in or out, deleted.
// - `changed` runs on `queue` once a change has been followed by
//   kQuietPeriod without another on the queue's clock (a test steps a
//   ManualHostClock); a burst of changes is one call.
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
    explicit ChangeBurst(HostClock::Duration quiet) : m_quiet(quiet) {}
    void note(HostClock::TimePoint now) { m_dueAt = now + m_quiet; }
    // When the burst will be over, while one is open.
    std::optional<HostClock::TimePoint> dueAt() const { return m_dueAt; }
    // True once per burst, at or after its due time.
    bool take(HostClock::TimePoint now);

private:
    HostClock::Duration m_quiet;
    std::optional<HostClock::TimePoint> m_dueAt;
};

class BundleWatcher {
public:
    // Long enough to span the pieces of one write, short beside a reload.
    static constexpr std::chrono::milliseconds kQuietPeriod{25};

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
