/*
 * Serves one connection: reads a request, puts it to the hub's gate, then writes a refusal or a
 * page file, or hands the socket to a PanelSocketSession. The steps form a loop, read to answer to
 * respond and back to read while the connection is kept alive. Pending handlers hold a shared
 * pointer to the session, so it lives as long as an operation is under way. It must therefore be
 * owned by a shared_ptr before run is called.
 */
#include "PanelHttpSession.h"

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <algorithm>
#include <string_view>

#include "PanelSocketSession.h"

namespace panel {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The type must be right, since answer sends nosniff and a browser then refuses a script or
// stylesheet under another type.
const char* contentType(const std::string& file)
{
    if (file.ends_with(".js"))
        return "text/javascript; charset=utf-8";
    if (file.ends_with(".css"))
        return "text/css; charset=utf-8";
    return "text/html; charset=utf-8";
}

} // namespace

PanelHttpSession::PanelHttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<PanelHub> hub)
    : m_stream(std::move(socket)), m_hub(std::move(hub))
{
}

void PanelHttpSession::run()
{
    // The hub's callback holds the session weakly, so it does not keep a finished one alive; a
    // false answer says the session is gone.
    m_hub->track([weak = weak_from_this()](bool close) {
        auto self = weak.lock();
        if (self && close)
            self->close();
        return self != nullptr;
    });
    m_hub->waiting(shared_from_this());
    read();
}

void PanelHttpSession::close()
{
    // Closing makes a pending read or write finish with an error, and its handler then lets the
    // session go.
    beast::error_code ignored;
    m_stream.socket().close(ignored);
}

void PanelHttpSession::read()
{
    // A Beast parser handles one message only, so each request needs a new one. m_buffer is kept,
    // as it may already hold the start of the next request.
    m_parser.emplace();
    m_parser->header_limit(static_cast<std::uint32_t>(m_hub->limits().maxHeaderBytes));
    // The panel takes no request bodies.
    m_parser->body_limit(0);
    const auto now = std::chrono::steady_clock::now();
    // Fixed once per request, so a client sending a byte at a time gains no time.
    m_requestDeadline = now + m_hub->limits().requestTimeout;
    if (m_letIn) {
        m_stream.expires_at(m_requestDeadline);
        return readRequest();
    }
    // One who connects and says nothing holds a descriptor for the short
    // deadline only, not the whole request's.
    m_stream.expires_at(std::min(m_requestDeadline, now + m_hub->limits().requestLineTimeout));
    readRequestLine();
}

void PanelHttpSession::readRequestLine()
{
    auto data = m_buffer.cdata();
    std::string_view received(static_cast<const char*>(data.data()), data.size());
    // A whole line, or more than a header may be (the parser says so).
    if (received.find('\n') != std::string_view::npos || received.size() > m_hub->limits().maxHeaderBytes) {
        // The received bytes stay in m_buffer, where the parser reads them first. Only the
        // deadline changes, from the short one to the whole request's.
        m_stream.expires_at(m_requestDeadline);
        return readRequest();
    }
    m_stream.async_read_some(m_buffer.prepare(1024), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->m_buffer.commit(n);
        if (ec)
            return self->close();
        self->readRequestLine();
    });
}

void PanelHttpSession::readRequest()
{
    http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            // A request too large or too slow gets its answer where it can;
            // a closed connection none.
            if (ec == http::error::header_limit || ec == http::error::body_limit)
                self->respond(self->refusal(431, "refused: the request is too large"));
            else
                self->close();
            return;
        }
        self->answer();
    });
}

http::response<http::string_body> PanelHttpSession::refusal(unsigned status, const std::string& why) const
{
    http::response<http::string_body> response{static_cast<http::status>(status), 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.body() = why + "\n";
    // Makes respond end the connection after the refusal, which matters after a parse error, when
    // the rest of the input can't be read as a new request.
    response.keep_alive(false);
    response.prepare_payload();
    return response;
}

void PanelHttpSession::answer()
{
    auto& request = m_parser->get();
    const bool upgrade = beast::websocket::is_upgrade(request);
    PanelRequest r;
    // The views in r point into the parser's request, so they hold only until the parser is
    // released or replaced.
    r.target = std::string_view(request.target().data(), request.target().size());
    auto host = request[http::field::host];
    r.host = std::string_view(host.data(), host.size());
    r.hostHeaders = request.count(http::field::host);
    if (auto origin = request.find(http::field::origin); origin != request.end())
        r.origin = std::string_view(origin->value().data(), origin->value().size());
    r.webSocket = upgrade;

    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return respond(refusal(405, "refused: the panel answers GET only"));
    GateVerdict verdict = m_hub->gate().check(r);
    if (verdict.status != 200)
        return respond(refusal(verdict.status, verdict.reason));
    // Done once per connection, after the gate's first approval. Later requests on it skip the
    // short first-line deadline in read.
    if (!m_letIn) {
        m_letIn = true;
        m_hub->letIn(this);
    }
    if (upgrade) {
        // With a limit of 8 and 8 pages open, the ninth is refused.
        if (m_hub->pages() >= m_hub->limits().maxPages)
            return respond(refusal(503, "refused: " + std::to_string(m_hub->limits().maxPages) +
                                             " panel pages are open already; close one"));
        // The stream's deadline was meant for one request; a socket stays open far longer. After
        // release_socket this session has no connection left and starts nothing more, so it ends
        // once the handler returns.
        m_stream.expires_never();
        auto page = std::make_shared<PanelSocketSession>(m_stream.release_socket(), m_hub);
        page->accept(m_parser->release());
        return;
    }
    const std::string* body = m_hub->file(verdict.file);
    if (!body)
        return respond(refusal(404, "not found"));
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, contentType(verdict.file));
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    const std::string port = std::to_string(m_hub->gate().port());
    // The socket addresses are spelled out for both host names the gate accepts, because not every
    // browser counts ws: as part of 'self'.
    response.set("Content-Security-Policy", "default-src 'self'; connect-src 'self' ws://127.0.0.1:" + port +
                                                " ws://localhost:" + port + "; frame-ancestors 'none'");
    if (request.method() == http::verb::get)
        response.body() = *body;
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    respond(std::move(response));
}

void PanelHttpSession::respond(http::response<http::string_body> response)
{
    // async_write only refers to the response, so the handler's copy of the pointer keeps it alive
    // until the write ends.
    auto held = std::make_shared<http::response<http::string_body>>(std::move(response));
    m_response = held;
    http::async_write(m_stream, *held, [self = shared_from_this(), held](beast::error_code ec, std::size_t) {
        self->m_response.reset();
        // No new operation starts here, so the session ends with this handler. Shutting down only
        // the sending side tells the client the answer is complete.
        if (ec || !held->keep_alive()) {
            beast::error_code ignored;
            self->m_stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
            return;
        }
        self->read();
    });
}

} // namespace panel
