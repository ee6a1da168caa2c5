#include "BundleWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "WaitReadable.h"

namespace scripthost {

bool ChangeBurst::take(HostClock::TimePoint now)
{
    if (!m_dueAt || now < *m_dueAt)
        return false;
    m_dueAt.reset();
    return true;
}

// Lives on the queue: the burst, its timer and the callback. `live` is
// cleared by the destructor, under `mutex`, so a block already posted
// finds it and does nothing.
struct BundleWatcher::Shared {
    Shared(DispatchQueue& q, std::function<void()> c)
        : queue(q)
        , changed(std::move(c))
        , burst(BundleWatcher::kQuietPeriod, BundleWatcher::kSettlePeriod)
    {
    }
    DispatchQueue& queue;
    std::function<void()> changed;
    ChangeBurst burst;                      // queue only
    std::unique_ptr<HostClock::Timer> timer; // queue only
    std::recursive_mutex mutex;             // held while a block runs, and to end
    bool live = true;

    // Queue: a change came in.
    void noted(const std::shared_ptr<Shared>& self, bool whole)
    {
        std::lock_guard lock(mutex);
        if (!live)
            return;
        burst.note(queue.clock()->now(), whole);
        arm(self);
    }
    void arm(const std::shared_ptr<Shared>& self)
    {
        auto due = burst.dueAt();
        if (!due)
            return;
        if (!timer)
            timer = queue.makeTimer();
        std::weak_ptr<Shared> weak = self;
        timer->wakeAt(*due, [weak] {
            if (auto s = weak.lock())
                s->wake(s);
        });
    }
    void wake(const std::shared_ptr<Shared>& self)
    {
        std::lock_guard lock(mutex);
        if (!live)
            return;
        if (!burst.take(queue.clock()->now())) {
            arm(self); // early, or a later change moved the due time
            return;
        }
        changed();
    }
};

host::Result<std::unique_ptr<BundleWatcher>> BundleWatcher::watch(const std::filesystem::path& bundle, DispatchQueue& queue,
                                                                  std::function<void()> changed)
{
    auto folder = bundle.parent_path();
    if (folder.empty())
        folder = ".";
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0)
        return host::failure(std::string("cannot watch for changes: ") + std::strerror(errno));
    constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
    if (inotify_add_watch(fd, folder.c_str(), kMask | IN_ONLYDIR) < 0) {
        int error = errno;
        close(fd);
        return host::failure("cannot watch " + folder.string() + " for changes: " + std::strerror(error));
    }
    int wake = eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        int error = errno;
        close(fd);
        return host::failure(std::string("cannot watch for changes: ") + std::strerror(error));
    }
    auto shared = std::make_shared<Shared>(queue, std::move(changed));
    return std::unique_ptr<BundleWatcher>(new BundleWatcher(fd, wake, bundle.filename().string(), std::move(shared)));
}

BundleWatcher::BundleWatcher(int inotifyFd, int wakeFd, std::string fileName, std::shared_ptr<Shared> shared)
    : m_inotifyFd(inotifyFd)
    , m_wakeFd(wakeFd)
    , m_fileName(std::move(fileName))
    , m_shared(std::move(shared))
{
    m_thread = std::thread([this] { read(); });
}

BundleWatcher::~BundleWatcher()
{
    uint64_t one = 1;
    (void)!write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    close(m_inotifyFd);
    close(m_wakeFd);
    {
        // Waits for a block that runs now (also `changed`), unless that block
        // is what destroys the watcher (the lock is recursive).
        std::lock_guard lock(m_shared->mutex);
        m_shared->live = false;
        if (m_shared->timer)
            m_shared->timer->cancel();
    }
}

void BundleWatcher::read()
{
    alignas(inotify_event) char buffer[16 * 1024];
    while (waitReadable(m_inotifyFd, m_wakeFd)) {
        ssize_t length = ::read(m_inotifyFd, buffer, sizeof buffer);
        if (length <= 0)
            continue;
        bool ours = false;
        bool whole = false; // the last change of ours says the file is complete
        for (ssize_t at = 0; at < length;) {
            auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An overflow may have hidden a change to the bundle: count it as one.
            if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && m_fileName == event->name)) {
                ours = true;
                whole = (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (ours)
            m_shared->queue.async([shared = m_shared, whole] { shared->noted(shared, whole); });
    }
}

} // namespace scripthost
