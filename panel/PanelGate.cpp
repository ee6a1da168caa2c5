#include "PanelGate.h"

#include <algorithm>
#include <cctype>

namespace panel {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of `name` in "a=1&token=x" or "a=1; name=x" (separator `sep`).
std::optional<std::string_view> field(std::string_view list, std::string_view name, char sep)
{
    while (!list.empty()) {
        auto end = list.find(sep);
        std::string_view item = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
            return item.substr(name.size() + 1);
    }
    return std::nullopt;
}

} // namespace

PanelGate::PanelGate(unsigned short port, PanelToken token) : m_port(port), m_token(std::move(token)) {}

std::string PanelGate::cookieName() const
{
    // Cookies are kept per host name, not per port: two panels on one machine
    // each keep their own.
    return "brivana-panel-" + std::to_string(m_port);
}

std::string PanelGate::cookie() const
{
    return cookieName() + "=" + m_token.text() + "; HttpOnly; SameSite=Strict; Path=/";
}

std::string PanelGate::pageAddress() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/?token=" + m_token.text();
}

bool PanelGate::hostAllowed(std::string_view host) const
{
    const std::string port = ":" + std::to_string(m_port);
    if (host.size() <= port.size() || host.substr(host.size() - port.size()) != port)
        return false;
    host.remove_suffix(port.size());
    return host == "127.0.0.1" || equalsIgnoringCase(host, "localhost");
}

bool PanelGate::originAllowed(std::string_view origin) const
{
    constexpr std::string_view kScheme = "http://";
    if (origin.size() <= kScheme.size() || !equalsIgnoringCase(origin.substr(0, kScheme.size()), kScheme))
        return false;
    return hostAllowed(origin.substr(kScheme.size()));
}

std::optional<std::string_view> PanelGate::tokenOf(const PanelRequest& request) const
{
    if (auto q = request.target.find('?'); q != std::string_view::npos)
        if (auto token = field(request.target.substr(q + 1), "token", '&'))
            return token;
    return field(request.cookie, cookieName(), ';');
}

GateVerdict PanelGate::check(const PanelRequest& request) const
{
    if (!hostAllowed(request.host))
        return {403, "refused: the Host header does not name this panel (127.0.0.1 or localhost, port " +
                         std::to_string(m_port) + ")"};
    if (request.origin && !originAllowed(*request.origin))
        return {403, "refused: a page of another origin may not use the panel"};
    if (request.webSocket && !request.origin)
        return {403, "refused: a WebSocket upgrade must say its Origin"};
    bool inQuery = false;
    if (auto q = request.target.find('?'); q != std::string_view::npos)
        inQuery = field(request.target.substr(q + 1), "token", '&').has_value();
    auto token = tokenOf(request);
    if (!token || !m_token.matches(*token))
        return {403, "refused: the panel's address needs its token (the one printed at launch)"};

    std::string_view path = request.target.substr(0, request.target.find('?'));
    GateVerdict verdict;
    verdict.tokenInQuery = inQuery;
    if (request.webSocket) {
        if (path != "/ws")
            return {404, "no such socket"};
        return verdict;
    }
    if (path == "/" || path == "/index.html")
        verdict.file = "index.html";
    else if (path == "/panel.js")
        verdict.file = "panel.js";
    else if (path == "/panel.css")
        verdict.file = "panel.css";
    else
        return {404, "not found"};
    return verdict;
}

} // namespace panel
