/*
 * Runs one WebSocket connection: a handshake, then a read loop and a write loop that each start
 * their next step from their own completion handler. Messages read go to the hub, and frames the
 * hub wants shown come back through send, which queues them for the write loop. Each pending
 * operation holds a shared pointer to the session, so it lives until the last one has finished.
 * The state has no lock, so every call must come on the panel's thread.
 */
#include "PanelSocketSession.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/error.hpp>

namespace panel {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

PanelSocketSession::PanelSocketSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<PanelHub> hub)
    : m_ws(std::move(socket)), m_hub(std::move(hub))
{
}

void PanelSocketSession::accept(beast::http::request<beast::http::empty_body> request)
{
    // Held weakly, so that being tracked doesn't keep a finished session alive; the answer tells
    // the hub whether the session still exists. This also reaches a connection still in its
    // handshake, which close() would skip because m_open is false.
    m_hub->track([weak = weak_from_this()](bool close) {
        auto self = weak.lock();
        if (self && close) {
            self->m_open = false;
            beast::error_code ignored;
            beast::get_lowest_layer(self->m_ws).socket().close(ignored);
        }
        return self != nullptr;
    });
    m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    m_ws.read_message_max(m_hub->limits().maxMessageBytes);
    m_ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (ec)
            return;
        // Open before joining: the hub sends the greeting and the past at once.
        self->m_open = true;
        if (!self->m_hub->join(self)) {
            self->m_open = false;
            self->m_ws.async_close(websocket::close_reason(websocket::close_code::try_again_later),
                                   [self](beast::error_code) {});
            return;
        }
        self->read();
    });
}

void PanelSocketSession::read()
{
    // One read is pending at a time, and the next starts only after this message is handled, so
    // m_in never holds two messages.
    m_ws.async_read(m_in, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            // Too big: said in the close, as the protocol has it.
            if (ec == websocket::error::message_too_big && self->m_open) {
                self->m_open = false;
                self->m_ws.async_close(websocket::close_reason(websocket::close_code::too_big, "message too big"),
                                       [self](beast::error_code) {});
            }
            self->m_open = false;
            // Not reading again ends the loop and lets go of its reference. A failed write calls
            // leave as well, so the hub can get it twice for one session.
            self->m_hub->leave(self.get());
            return;
        }
        std::string text = beast::buffers_to_string(self->m_in.data());
        self->m_in.consume(self->m_in.size());
        if (!self->m_hub->allowRequest(std::chrono::steady_clock::now())) {
            auto frame = std::make_shared<PanelFrame>();
            frame->text = replyFrame(nullptr, false,
                                     "too many requests: at most " + std::to_string(int(self->m_hub->limits().messagesPerSecond)) +
                                         " a second; this one was not done");
            self->send(std::move(frame));
        } else {
            self->m_hub->received(self, std::move(text));
        }
        self->read();
    });
}

void PanelSocketSession::send(std::shared_ptr<const PanelFrame> frame)
{
    if (!m_open)
        return;
    const auto& limits = m_hub->limits();
    // With a limit of 100 bytes and 60 waiting, a frame of 50 is dropped (110), while an empty
    // queue takes even one of 500.
    if (m_out.size() >= limits.maxQueuedFrames ||
        (!m_out.empty() && m_queuedBytes + frame->text.size() > limits.maxQueuedBytes)) {
        ++m_dropped;
        return;
    }
    m_queuedBytes += frame->text.size();
    m_out.push_back(std::move(frame));
    // A stream allows one write at a time; a write under way picks up the new frame when it
    // completes.
    if (!m_writing)
        write();
}

void PanelSocketSession::write()
{
    if (m_out.empty() || !m_open) {
        m_writing = false;
        return;
    }
    // Once there is room, the page hears what it missed.
    if (m_dropped != m_toldDropped && m_out.size() < m_hub->limits().maxQueuedFrames) {
        // The front is free here, because write() runs only when no write is pending. With 5
        // dropped and 3 told, the note says 5. If it doesn't fit, m_toldDropped stays behind and
        // the next write() tries again.
        auto note = std::make_shared<PanelFrame>();
        note->text = droppedFrame(m_dropped);
        if (m_queuedBytes + note->text.size() <= m_hub->limits().maxQueuedBytes) {
            m_toldDropped = m_dropped;
            m_queuedBytes += note->text.size();
            m_out.push_front(std::move(note));
        }
    }
    m_writing = true;
    m_ws.text(true);
    // The buffer only points at the text, so the frame must stay at the front of m_out until the
    // handler runs.
    m_ws.async_write(boost::asio::buffer(m_out.front()->text), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            self->m_writing = false;
            self->m_open = false;
            self->m_out.clear();
            self->m_queuedBytes = 0;
            self->m_hub->leave(self.get());
            return;
        }
        self->m_hub->sent(*self->m_out.front());
        self->m_queuedBytes -= self->m_out.front()->text.size();
        self->m_out.pop_front();
        self->write();
    });
}

void PanelSocketSession::close()
{
    if (!m_open)
        return;
    m_open = false;
    beast::error_code ignored;
    // No closing handshake: pending reads and writes end with an error, and their handlers then
    // leave the hub.
    beast::get_lowest_layer(m_ws).socket().close(ignored);
}

} // namespace panel
