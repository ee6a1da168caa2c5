#include "PanelHub.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>

#include "PanelHttpSession.h"
#include "PanelSocketSession.h"

namespace panel {

PanelHub::PanelHub(std::shared_ptr<boost::asio::io_context> io, PanelGate gate, Files files, std::shared_ptr<PanelFeed> feed,
                   PanelLimits limits, PanelRequestHandler requests, PanelStatusSource status)
    : m_io(io), m_gate(std::move(gate)), m_files(std::move(files)), m_feed(std::move(feed)), m_limits(limits),
      m_requests(std::move(requests)), m_status(std::move(status)), m_statusTimer(*io), m_flushTimer(*io),
      m_history(limits.maxHistoryChanges), m_rate(limits.messageBurst, limits.messagesPerSecond)
{
}

const std::string* PanelHub::file(const std::string& name) const
{
    auto it = m_files.contents.find(name);
    return it == m_files.contents.end() ? nullptr : &it->second;
}

bool PanelHub::join(const std::shared_ptr<PanelSocketSession>& page)
{
    if (m_stopped || m_pages.size() >= m_limits.maxPages)
        return false;
    m_pages.insert(page);
    // The past a new page is shown: what is held of the last seconds.
    auto hello = std::make_shared<PanelFrame>();
    hello->text = helloFrame(m_limits.historySeconds);
    page->send(std::move(hello));
    auto past = std::make_shared<PanelFrame>();
    past->text = batchFrame(std::vector<FeedChange>(m_history.begin(), m_history.end()), m_names,
                            std::vector<FeedLine>(m_lines.begin(), m_lines.end()), m_droppedByApp);
    page->send(std::move(past));
    if (!m_statusRunning)
        scheduleStatus();
    else if (m_status)
        m_status([hub = weak_from_this(), io = m_io](PanelStatus status) {
            boost::asio::post(*io, [hub, status = std::move(status)]() mutable {
                if (auto h = hub.lock())
                    h->sendStatus(std::move(status));
            });
        });
    return true;
}

void PanelHub::leave(PanelSocketSession* page)
{
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        if (it->get() == page) {
            m_pages.erase(it);
            return;
        }
    }
}

void PanelHub::received(const std::shared_ptr<PanelSocketSession>& page, std::string text)
{
    auto say = [page](const host::Value& id, bool ok, const std::string& message) {
        auto frame = std::make_shared<PanelFrame>();
        frame->text = replyFrame(id, ok, message);
        page->send(std::move(frame));
    };
    boost::json::error_code ec;
    host::Value request = boost::json::parse(text, ec);
    if (ec || !request.is_object())
        return say(nullptr, false, "the request is not a JSON object");
    host::Value id = request.as_object().contains("id") ? request.as_object().at("id") : host::Value(nullptr);
    // A number past a double's range reads as infinite, which no JSON reply
    // can carry back: the request is refused rather than answered under
    // another id.
    if (id.is_double() && !std::isfinite(id.get_double()))
        return say(nullptr, false, "the request's \"id\" is a number too large to answer to; it was not done");
    if (!m_requests)
        return say(id, false, "this panel takes no requests");
    std::weak_ptr<PanelSocketSession> weakPage = page;
    m_requests(request, [weakPage, id, io = m_io, hub = weak_from_this()](bool ok, std::string message) {
        boost::asio::post(*io, [weakPage, id, ok, message = std::move(message), hub] {
            auto p = weakPage.lock();
            if (!p || !hub.lock())
                return;
            auto frame = std::make_shared<PanelFrame>();
            frame->text = replyFrame(id, ok, message);
            p->send(std::move(frame));
        });
    });
}

void PanelHub::remember(PanelFeed::Batch& batch)
{
    // What leaves the history goes back to the feed, which forgets a name no
    // change holds.
    m_gone.clear();
    for (auto& c : batch.changes) {
        if (m_history.full())
            m_gone.push_back(m_history.empty() ? c : m_history.front());
        m_history.push_back(c);
    }
    for (auto& l : batch.lines)
        m_lines.push_back(l);
    m_droppedByApp += batch.dropped;
    // What a new page needs to draw the last seconds: older changes go (an
    // event still being felt keeps its start only while it is that recent).
    auto horizon = std::chrono::steady_clock::now() -
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(m_limits.historySeconds));
    while (!m_history.empty() && m_history.front().time < horizon) {
        m_gone.push_back(m_history.front());
        m_history.pop_front();
    }
    m_feed->release(m_gone);
    while (m_lines.size() > m_limits.maxHistoryLines)
        m_lines.pop_front();
}

void PanelHub::flush()
{
    // A wake while batches are already taken on the timer changes nothing.
    if (m_stopped || m_flushing)
        return;
    m_flushing = true;
    flushTick();
}

void PanelHub::flushTick()
{
    if (m_stopped) {
        m_flushing = false;
        return;
    }
    auto& batch = m_batch;
    m_feed->take(batch);
    if (batch.changes.empty() && batch.lines.empty() && batch.dropped == 0) {
        if (m_feed->idleIfEmpty()) {
            m_flushing = false;
            return;
        }
        m_feed->take(batch);
    }
    for (auto& n : batch.names) {
        if (n.number >= m_names.size())
            m_names.resize(n.number + 1);
        m_names[n.number] = std::move(n.name);
    }
    if (!m_pages.empty()) {
        auto frame = std::make_shared<PanelFrame>();
        frame->text = batchFrame(batch.changes, m_names, batch.lines, batch.dropped);
        frame->queuedAt.reserve(batch.changes.size());
        for (const auto& c : batch.changes)
            frame->queuedAt.push_back(c.time);
        broadcast(frame);
    }
    remember(batch);
    // What comes meanwhile waits for the next tick: a stream of changes is
    // one frame per period, and the app's threads need not wake this one.
    m_flushTimer.expires_after(kFlushPeriod);
    m_flushTimer.async_wait([hub = weak_from_this()](boost::system::error_code ec) {
        if (auto h = hub.lock(); h && !ec)
            h->flushTick();
        else if (h)
            h->m_flushing = false;
    });
}

void PanelHub::broadcast(const std::shared_ptr<const PanelFrame>& frame)
{
    for (const auto& page : m_pages)
        page->send(frame);
}

void PanelHub::scheduleStatus()
{
    if (m_stopped || m_pages.empty() || !m_status) {
        m_statusRunning = false;
        return;
    }
    m_statusRunning = true;
    m_status([hub = weak_from_this(), io = m_io](PanelStatus status) {
        boost::asio::post(*io, [hub, status = std::move(status)]() mutable {
            if (auto h = hub.lock())
                h->sendStatus(std::move(status));
        });
    });
    m_statusTimer.expires_after(m_limits.statusPeriod);
    m_statusTimer.async_wait([hub = weak_from_this()](boost::system::error_code ec) {
        if (auto h = hub.lock(); h && !ec)
            h->scheduleStatus();
    });
}

void PanelHub::sendStatus(PanelStatus status)
{
    if (m_stopped)
        return;
    status.pages = m_pages.size();
    auto frame = std::make_shared<PanelFrame>();
    frame->text = statusFrame(status);
    broadcast(frame);
}

void PanelHub::track(std::function<bool(bool close)> handle)
{
    // Those gone are pruned as new ones come, so the list stays as long as
    // the connections open now.
    std::erase_if(m_connections, [](const auto& c) { return !c(false); });
    if (m_stopped)
        handle(true);
    else
        m_connections.push_back(std::move(handle));
}

void PanelHub::waiting(const std::shared_ptr<PanelHttpSession>& connection)
{
    std::erase_if(m_waiting, [](const auto& w) { return w.expired(); });
    // The oldest goes, not the new one: a flood of idle connections cannot
    // keep out a browser that sends its request at once.
    while (!m_waiting.empty() && m_waiting.size() >= std::max<std::size_t>(m_limits.maxWaitingConnections, 1)) {
        if (auto oldest = m_waiting.front().lock())
            oldest->close();
        m_waiting.pop_front();
    }
    m_waiting.push_back(connection);
}

void PanelHub::letIn(const PanelHttpSession* connection)
{
    std::erase_if(m_waiting, [connection](const auto& w) {
        auto c = w.lock();
        return !c || c.get() == connection;
    });
}

std::size_t PanelHub::largestQueue() const
{
    std::size_t largest = 0;
    for (const auto& page : m_pages)
        largest = std::max(largest, page->queuedBytes());
    return largest;
}

void PanelHub::stop()
{
    m_stopped = true;
    m_statusTimer.cancel();
    m_flushTimer.cancel();
    auto pages = std::move(m_pages);
    for (const auto& page : pages)
        page->close();
    for (const auto& handle : m_connections)
        handle(true);
    m_connections.clear();
    m_waiting.clear();
}

} // namespace panel
