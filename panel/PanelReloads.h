#pragma once
// Reloads asked for by pages. Asks that come while one waits for its turn on
// the main thread join it: many pages (or clicks) make one reload, each told
// its outcome, not a queue of reloads one after another. An ask that comes
// once that reload has begun makes the next one. Every asker is answered
// exactly once, with the outcome of the reload it joined: reloaded, failed,
// or overtaken by a newer reload (`reload` answers each call once).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PanelHub.h"

namespace panel {

class PanelReloads {
public:
    // `post` runs a task on the main thread; `reload` (there) reloads and
    // calls its answer once, from any thread, with the outcome and its line.
    using Answer = std::function<void(bool ok, const std::string& line)>;
    PanelReloads(std::function<void(std::function<void()>)> post, std::function<void(Answer)> reload)
        : m_post(std::move(post)), m_reload(std::move(reload))
    {
    }

    // Any thread.
    void ask(PanelReply reply)
    {
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back(std::move(reply));
            if (m_waiting.size() > 1)
                return; // joins the one already posted
        }
        m_post([this] { run(); });
    }

private:
    void run()
    {
        auto replies = std::make_shared<std::vector<PanelReply>>();
        {
            std::lock_guard lock(m_mutex);
            replies->swap(m_waiting);
        }
        m_reload([replies](bool ok, const std::string& line) {
            for (auto& reply : *replies)
                reply(ok, line);
        });
    }

    const std::function<void(std::function<void()>)> m_post;
    const std::function<void(Answer)> m_reload;
    std::mutex m_mutex;
    std::vector<PanelReply> m_waiting;
};

} // namespace panel
