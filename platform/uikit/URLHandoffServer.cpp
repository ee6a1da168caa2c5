/*
 * Serves hand-overs on one thread: an accept loop checks each peer, then a Connection reads its
 * socket, feeds the bytes to the parser, passes accepted URLs to onURL and answers with counts at
 * end of input. State holds what the connections share; once the thread runs, its handlers alone
 * use the counters and settings, so there are no locks. The destructor stops the loop and joins
 * the thread before State is destroyed.
 */
#include "URLHandoffServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "AcceptBackoff.h"
#include "ServiceLog.h"
#include "URLHandoffParser.h"

namespace {
constexpr const char* kService = "url-handoff";
// Past this many drops on one connection, only their number is logged.
constexpr std::size_t kMaxDropsLogged = 20;
using Socket = boost::asio::local::stream_protocol::socket;
} // namespace

// Members are destroyed in reverse order: the io_context goes before the
// settings its pending connections still read while they are destroyed.
struct URLHandoffServer::State {
    std::function<void(const NSURL&)> onURL;
    URLSchemes schemes;
    Limits limits;
    std::size_t openConnections = 0; // server thread only
    boost::asio::io_context io;
    boost::asio::local::stream_protocol::acceptor acceptor{io};
    boost::asio::steady_timer acceptRetry{io};
    AcceptBackoff backoff; // out of descriptors, say
    std::thread thread;

    void accept();
    void admit(Socket socket);
};

// Lives as long as a pending handler holds a pointer to it. The constructor and destructor do the
// counting, so a slot is freed when the last handler is gone, not at close().
class URLHandoffServer::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(State& state, Socket socket)
        : m_state(state), m_socket(std::move(socket)), m_deadline(state.io), m_firstByteDeadline(state.io)
    {
        ++m_state.openConnections;
    }
    ~Connection() { --m_state.openConnections; }

    void start()
    {
        m_deadline.expires_after(m_state.limits.connectionDeadline);
        m_deadline.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            // Cancelling a timer does not recall a handler that is already queued, which then runs
            // with no error; m_closed catches that case.
            if (!ec && !self->m_closed) {
                serviceLog(kService, "a hand-over did not end within " +
                                         std::to_string(self->m_state.limits.connectionDeadline.count()) +
                                         " ms; closed it after " + std::to_string(self->m_accepted) +
                                         " URL(s), without an answer");
                self->close();
            }
        });
        // A sender writes its URLs at once; a connection that stays silent
        // must not hold one of the few slots for the whole deadline.
        m_firstByteDeadline.expires_after(m_state.limits.firstByteDeadline);
        m_firstByteDeadline.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (!ec && !self->m_closed && !self->m_heardFrom) {
                serviceLog(kService, "a connection sent nothing within " +
                                         std::to_string(self->m_state.limits.firstByteDeadline.count()) +
                                         " ms; closed it");
                self->close();
            }
        });
        read();
    }

private:
    void read()
    {
        m_socket.async_read_some(boost::asio::buffer(m_buffer), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
            if (self->m_closed)
                return;
            // End of input without a byte also counts: an empty hand-over is answered "accepted 0
            // dropped 0".
            if (!self->m_heardFrom && (n > 0 || ec == boost::asio::error::eof)) {
                self->m_heardFrom = true;
                self->m_firstByteDeadline.cancel();
            }
            if (n > 0) {
                self->m_parser.feed(std::string_view(self->m_buffer.data(), n), self->m_items);
                self->takeItems();
            }
            if (ec == boost::asio::error::eof)
                self->answer();
            else if (ec)
                self->close();
            else
                self->read();
        });
    }

    void takeItems()
    {
        // The scheme is checked before the limit, and only accepted URLs count towards it. With a
        // limit of 2, three good URLs give "accepted 2 dropped 1".
        for (auto& item : m_items) {
            std::optional<std::string> why;
            if (!item.url)
                why = item.dropReason;
            else if (auto refused = m_state.schemes.whyRefused(*item.url))
                why = "line " + std::to_string(item.line) + " is refused: " + *refused;
            else if (m_accepted == m_state.limits.maxURLsPerConnection)
                why = "line " + std::to_string(item.line) + " is past the " +
                      std::to_string(m_state.limits.maxURLsPerConnection) + " URLs one hand-over may carry";
            if (why) {
                // The count rises even when nothing is logged: 25 drops give 20 messages here and
                // one in answer() for the other 5.
                if (++m_dropped <= kMaxDropsLogged)
                    serviceLog(kService, "dropped handed-over input: " + *why);
                continue;
            }
            ++m_accepted;
            // Runs on the server thread, so while onURL works no other connection is read and no
            // deadline fires.
            m_state.onURL(*item.url);
        }
        m_items.clear();
    }

    void answer()
    {
        // Reached only at end of input, so a sender must shut down its writing side to get a
        // reply. finish may add a last item, which has to be taken before the counts are written.
        m_parser.finish(m_items);
        takeItems();
        if (m_dropped > kMaxDropsLogged)
            serviceLog(kService, "dropped " + std::to_string(m_dropped - kMaxDropsLogged) + " more lines of that hand-over");
        m_reply = "accepted " + std::to_string(m_accepted) + " dropped " + std::to_string(m_dropped) + "\n";
        // m_reply is a member because asio does not copy the buffer, which must last until the
        // write ends. m_deadline still runs and closes a peer that does not read its answer.
        boost::asio::async_write(m_socket, boost::asio::buffer(m_reply),
                          [self = shared_from_this()](boost::system::error_code, std::size_t) { self->close(); });
    }

    void close()
    {
        m_closed = true;
        m_deadline.cancel();
        m_firstByteDeadline.cancel();
        boost::system::error_code ignored;
        m_socket.close(ignored);
    }

    State& m_state;
    Socket m_socket;
    boost::asio::steady_timer m_deadline;
    boost::asio::steady_timer m_firstByteDeadline;
    std::array<char, 4096> m_buffer;
    URLHandoffParser m_parser;
    std::vector<HandoffItem> m_items;
    std::size_t m_accepted = 0;
    std::size_t m_dropped = 0;
    std::string m_reply;
    bool m_closed = false;
    bool m_heardFrom = false; // a byte or the end of input has come
};

void URLHandoffServer::State::accept()
{
    acceptor.async_accept([this](boost::system::error_code ec, Socket socket) {
        if (ec == boost::asio::error::operation_aborted)
            return;
        if (!ec) {
            if (auto failed = backoff.succeeded())
                serviceLog(kService, "taking connections again, after " + std::to_string(failed) + " attempts failed");
            admit(std::move(socket));
            accept();
            return;
        }
        auto retry = backoff.failed();
        if (retry.first)
            serviceLog(kService, "could not take a connection: " + ec.message() + "; trying again, less often each time");
        // With descriptors used up, an immediate retry would fail again and keep the thread
        // spinning.
        acceptRetry.expires_after(retry.wait);
        acceptRetry.async_wait([this](boost::system::error_code waited) {
            if (!waited)
                accept();
        });
    });
}

// On either refusal, returning destroys the socket and so closes it; the sender sees the
// connection end without an answer.
void URLHandoffServer::State::admit(Socket socket)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
        serviceLog(kService, "refused a connection from another user");
        return;
    }
    if (openConnections >= limits.maxConnections) {
        serviceLog(kService, "refused a connection: " + std::to_string(limits.maxConnections) +
                                 " hand-overs are already under way");
        return;
    }
    // start is separate from the constructor because shared_from_this needs an owning shared_ptr;
    // afterwards the pending handlers are the owners.
    std::make_shared<Connection>(*this, std::move(socket))->start();
}

URLHandoffServer::URLHandoffServer(int listenFd, std::function<void(const NSURL&)> onURL, URLSchemes schemes,
                                   Limits limits)
    : m_state(std::make_shared<State>())
{
    m_state->onURL = std::move(onURL);
    m_state->schemes = std::move(schemes);
    m_state->limits = limits;
    boost::system::error_code ec;
    m_state->acceptor.assign(boost::asio::local::stream_protocol(), listenFd, ec);
    if (ec) {
        serviceLog(kService, "cannot serve the socket: " + ec.message());
        ::close(listenFd);
        return;
    }
    // Queued before the thread starts, so two threads never use the acceptor at once. The thread
    // can borrow a raw State pointer because the destructor joins it.
    m_state->accept();
    m_state->thread = std::thread([state = m_state.get()] {
        auto work = boost::asio::make_work_guard(state->io);
        state->io.run();
    });
}

URLHandoffServer::~URLHandoffServer()
{
    // stop abandons waiting work, so a hand-over under way gets no answer. This must not run from
    // inside onURL, where the thread would be joining itself.
    m_state->io.stop();
    if (m_state->thread.joinable())
        m_state->thread.join();
}
