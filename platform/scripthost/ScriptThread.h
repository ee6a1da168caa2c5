#pragma once
// The script thread: one thread turning an Asio io_context. Everything that
// touches the engine runs here.
//
// Guarantees: tasks run one at a time in the order posted; `post` never runs
// a task inline; after `stop` returns no task runs and later posts are
// dropped (their handlers are destroyed on the stopping thread). After
// `close`, only its last task runs: the tasks still waiting and later posts
// are dropped (destroyed on the script thread or the poster's).
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace scripthost {

class ScriptThread {
public:
    ScriptThread();
    ~ScriptThread();

    void post(std::function<void()> task);
    // Any thread: drops what waits and what is posted later, and runs `last`
    // once the task under way (if any) returns. The thread keeps running
    // until `stop`.
    void close(std::function<void()> last);
    void stop();
    // Stops taking tasks and lets the thread go without waiting for it: for a
    // thread that does not come back. The caller keeps this object, and
    // whatever the running task uses, alive for the rest of the process.
    void abandon();
    bool isCurrent() const { return std::this_thread::get_id() == m_id; }
    boost::asio::io_context& context() { return m_io; }

private:
    boost::asio::io_context m_io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
    std::mutex m_mutex; // orders post against stop
    bool m_stopped = false;
    std::atomic<bool> m_closed{false};
    std::thread m_thread;
    std::thread::id m_id;
};

} // namespace scripthost
