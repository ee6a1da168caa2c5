/*
 * Decides from a request's Host, Origin, target and upgrade flag whether it is let in, and which
 * page file it gets. The checks run in a fixed order and the first that fails gives the status and
 * reason; path and token are looked at only once host and origin have passed. The Origin test
 * strips the scheme and reuses the Host test, so both accept the same addresses.
 */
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

// The value of `name` in a query, "a=1&token=x".
std::optional<std::string_view> queryField(std::string_view query, std::string_view name)
{
    // Takes one item at a time and returns the first match. In "a=1&token=x" the item "a=1" is too
    // short, then "token=x" has '=' right after the name and gives "x"; "tokens=x" would fail
    // there. Values come back as sent, without percent-decoding.
    while (!query.empty()) {
        auto end = query.find('&');
        std::string_view item = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
        if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
            return item.substr(name.size() + 1);
    }
    return std::nullopt;
}

} // namespace

PanelGate::PanelGate(unsigned short port, PanelToken token) : m_port(port), m_token(std::move(token)) {}

std::string PanelGate::pageAddress() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/?token=" + m_token.text();
}

bool PanelGate::hostAllowed(std::string_view host) const
{
    // The colon belongs to the suffix, so for port 8080 a host ending in ":18080" does not match.
    // A bare ":8080" fails the length test.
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

GateVerdict PanelGate::check(const PanelRequest& request) const
{
    if (request.hostHeaders > 1)
        return {400, "refused: the request has more than one Host header"};
    // A request without a Host header has an empty host and is refused here.
    if (!hostAllowed(request.host))
        return {403, "refused: the Host header does not name this panel (127.0.0.1 or localhost, port " +
                         std::to_string(m_port) + ")"};
    if (request.origin && !originAllowed(*request.origin))
        return {403, "refused: a page of another origin may not use the panel"};
    if (request.webSocket && !request.origin)
        return {403, "refused: a WebSocket upgrade must say its Origin"};

    const auto q = request.target.find('?');
    std::string_view path = request.target.substr(0, q);
    // Starts as 200 with no file, which is the answer a socket gets.
    GateVerdict verdict;
    if (request.webSocket) {
        if (path != "/ws")
            return {404, "no such socket"};
        auto token = q == std::string_view::npos ? std::nullopt : queryField(request.target.substr(q + 1), "token");
        if (!token || !m_token.matches(*token))
            return {403, "refused: the panel's socket needs its token (the one printed at launch)"};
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
