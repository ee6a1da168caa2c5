/*
 * Runs the panel's server on one thread of its own, listening on the loopback address. Starting it
 * reads the page's files into memory, opens the listening socket, builds the feed and the hub,
 * queues the first accept and only then starts the thread. From then on other threads reach the
 * hub by posting to the io_context, and the feed's wake does so under a mutex that stopping also
 * takes. Stopping closes everything from a task on that thread, joins it, then lets go of the
 * state.
 */
#include "PanelServer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>

#include "AcceptBackoff.h"
#include "PanelHttpSession.h"
#include "ServiceLog.h"

namespace panel {

using tcp = boost::asio::ip::tcp;

// The accept and retry handlers hold a bare pointer to this, so it must outlive the io_context's
// run: `stop` joins the thread before dropping it.
struct PanelServer::State {
    std::shared_ptr<boost::asio::io_context> io = std::make_shared<boost::asio::io_context>(1);
    // Keeps `run` from returning while no handler is pending; `stop` releases it.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    std::optional<tcp::acceptor> acceptor;
    std::shared_ptr<PanelHub> hub;
    std::string address;
    // The feed's wake posts here until the server stops.
    std::mutex wakeMutex;
    // Guarded by wakeMutex. It says whether the feed's wakes may still be posted, not whether
    // connections are taken.
    bool accepting = true;

    boost::asio::steady_timer acceptRetry{*io};
    AcceptBackoff backoff;
    std::atomic<std::uint64_t> acceptFailures = 0;

    void accept()
    {
        acceptor->async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            // An accept that completed just before the close arrives without an error, so the
            // acceptor itself is checked too.
            if (ec == boost::asio::error::operation_aborted || !acceptor->is_open())
                return;
            if (!ec) {
                if (auto failed = backoff.succeeded())
                    serviceLog("panel", "taking connections again, after " + std::to_string(failed) + " attempts failed");
                std::make_shared<PanelHttpSession>(std::move(socket), hub)->run();
                return accept();
            }
            ++acceptFailures;
            // A connection gone before it was taken is that peer's; the next
            // one is taken at once.
            if (!outOfResources(ec))
                return accept();
            // Out of descriptors or memory, an immediate retry would likely fail again and spin
            // the thread, so the next accept waits on a timer.
            auto retry = backoff.failed();
            if (retry.first)
                serviceLog("panel", "cannot take connections (" + ec.message() + "); trying again, less often each time");
            acceptRetry.expires_after(retry.wait);
            acceptRetry.async_wait([this](boost::system::error_code waited) {
                if (!waited && acceptor->is_open())
                    accept();
            });
        });
    }

    static bool outOfResources(const boost::system::error_code& ec)
    {
        // The errno values below mean something only in the system category.
        if (ec.category() != boost::system::system_category())
            return false;
        int e = ec.value();
        return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
    }
};

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // An empty file yields an empty string; only one that cannot be opened yields nullopt.
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::variant<std::unique_ptr<PanelServer>, std::string> PanelServer::start(Options options)
{
    PanelHub::Files files;
    for (const char* name : {"index.html", "panel.js", "panel.css"}) {
        auto text = readFile(options.pageFolder / name);
        if (!text)
            return "the panel's page is missing: no " + (options.pageFolder / name).string();
        files.contents[name] = std::move(*text);
    }

    std::unique_ptr<PanelServer> server(new PanelServer);
    auto state = std::make_shared<State>();
    boost::system::error_code ec;
    tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), options.port);
    state->acceptor.emplace(*state->io);
    state->acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        state->acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        state->acceptor->bind(endpoint, ec);
    if (!ec)
        state->acceptor->listen(boost::asio::socket_base::max_listen_connections, ec);
    // Each step above runs only if the one before it succeeded, so `ec` holds the first failure.
    if (ec)
        return "the panel could not listen on 127.0.0.1:" + std::to_string(options.port) + " (" + ec.message() + ")";
    // With port 0 the system picks a free one, so the real port is read back before the gate is
    // built with it.
    server->m_port = state->acceptor->local_endpoint().port();

    // Weak, because the state holds the hub, the hub the feed, and the feed this callback: a
    // strong pointer would close a cycle.
    std::weak_ptr<State> weakState = state;
    server->m_feed = std::make_shared<PanelFeed>([weakState] {
        auto s = weakState.lock();
        if (!s)
            return;
        // Held across the post, so once `stop` has cleared `accepting`, no wake is halfway through
        // and none follows.
        std::lock_guard lock(s->wakeMutex);
        if (!s->accepting)
            return;
        boost::asio::post(*s->io, [hub = std::weak_ptr<PanelHub>(s->hub)] {
            if (auto h = hub.lock())
                h->flush();
        });
    });
    state->hub = std::make_shared<PanelHub>(state->io, PanelGate(server->m_port, std::move(options.token)),
                                            std::move(files), server->m_feed, options.limits,
                                            std::move(options.requests), std::move(options.status));
    state->address = state->hub->gate().pageAddress();
    state->work.emplace(state->io->get_executor());
    state->accept();
    server->m_state = state;
    server->m_thread = std::thread([io = state->io] { io->run(); });
    return server;
}

PanelServer::~PanelServer()
{
    stop();
}

std::string PanelServer::pageAddress() const
{
    return m_state ? m_state->address : std::string();
}

// After `stop` there is no state left, and the task is dropped.
void PanelServer::post(std::function<void()> task)
{
    if (m_state)
        boost::asio::post(*m_state->io, std::move(task));
}

void PanelServer::setSentObserver(std::function<void(const PanelFrame&)> observer)
{
    post([hub = m_state->hub, observer = std::move(observer)]() mutable { hub->setSentObserver(std::move(observer)); });
}

std::size_t PanelServer::largestPageQueue()
{
    if (!m_state)
        return 0;
    // Blocks until the panel's thread answers, so calling it from that thread would deadlock. The
    // wait also keeps `answer` alive for the task.
    std::promise<std::size_t> answer;
    auto future = answer.get_future();
    post([hub = m_state->hub, &answer] { answer.set_value(hub->largestQueue()); });
    return future.get();
}

std::uint64_t PanelServer::acceptFailures() const
{
    return m_state ? m_state->acceptFailures.load() : 0;
}

void PanelServer::stop()
{
    // Covers a second call, and a server destroyed in `start` before its thread began.
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_state->wakeMutex);
        m_state->accepting = false;
    }
    // Everything is closed on the panel's thread; with no work left, its run
    // returns and the pending handlers let go of the pages.
    boost::asio::post(*m_state->io, [state = m_state] {
        boost::system::error_code ignored;
        state->acceptor->close(ignored);
        // A retry still waiting would otherwise keep `run` going until it expired.
        state->acceptRetry.cancel();
        state->hub->stop();
        state->work.reset();
    });
    m_thread.join();
    m_state->hub.reset();
    m_state.reset();
}

} // namespace panel
