/*
 * Runs posted tasks on one thread that turns an Asio loop until stopped. The mutex keeps posting
 * consistent with the stopped and closed flags, and a work guard keeps the loop from returning
 * while idle.
 */
#include "ScriptThread.h"

#include <boost/asio/post.hpp>
#include <pthread.h>

namespace scripthost {

ScriptThread::ScriptThread()
    : m_work(boost::asio::make_work_guard(m_io))
    , m_thread([this] {
        pthread_setname_np(pthread_self(), "script");
        m_io.run();
    })
    , m_id(m_thread.get_id())
{
}

ScriptThread::~ScriptThread()
{
    stop();
}

void ScriptThread::post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    if (m_stopped || m_closed.load())
        return;
    boost::asio::post(m_io, [this, task = std::move(task)] {
        // Checked again when the task runs, since close can come after it was queued.
        if (!m_closed.load())
            task();
    });
}

void ScriptThread::close(std::function<void()> last)
{
    std::lock_guard lock(m_mutex);
    m_closed.store(true);
    if (!m_stopped)
        boost::asio::post(m_io, std::move(last));
}

void ScriptThread::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
    }
    m_work.reset();
    m_io.stop();
    // Joined with the mutex released, so a running task that posts can still finish; a thread
    // cannot join itself.
    if (m_thread.joinable() && !isCurrent())
        m_thread.join();
}

void ScriptThread::abandon()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_work.reset();
    m_io.stop();
    if (m_thread.joinable())
        m_thread.detach();
}

} // namespace scripthost
