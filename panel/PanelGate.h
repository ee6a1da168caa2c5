#pragma once
// Who may reach the panel: the one check every HTTP request and WebSocket
// upgrade passes before anything is served. Pure; no I/O.
//
// A request is let in only when all hold:
// - It has one Host header, and it is this panel's own address,
//   "127.0.0.1:<port>" or "localhost:<port>": a page of another site whose
//   name was pointed at 127.0.0.1 (DNS rebinding) sends its own name and is
//   refused; two Host headers are refused outright (400), as a proxy in
//   between could read the other one.
// - Origin, when sent, is this panel's own origin; a WebSocket upgrade must
//   send one (every browser does), so a page of another site can't open the
//   panel's socket even with the token.
// - The path is one the panel serves: "/" (the page), "/panel.js",
//   "/panel.css", and "/ws" (the socket, upgrades only).
// - The socket carries the token as its query's `token=`. The page and its
//   two files hold no secret and need none: the token is never kept where
//   the browser hands it on by itself (no cookie; a browser sends a cookie
//   of 127.0.0.1 to every port of it), the page takes it from its address.
// Refusals say why in one line, never echoing the token.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "PanelToken.h"

namespace panel {

struct PanelRequest {
    std::string_view target; // as sent: path and query
    std::string_view host;   // the (first) Host header
    std::size_t hostHeaders = 1; // how many Host headers came
    std::optional<std::string_view> origin;
    bool webSocket = false;  // an upgrade request
};

struct GateVerdict {
    int status = 200;       // 200: let in; else the HTTP status to refuse with
    std::string reason;     // why not, for the refusal's body
    std::string file;       // let in: the page file ("index.html", ...), "" for the socket
};

class PanelGate {
public:
    PanelGate(unsigned short port, PanelToken token);

    GateVerdict check(const PanelRequest& request) const;
    // The address printed at start: the page with its token.
    std::string pageAddress() const;
    unsigned short port() const { return m_port; }

private:
    bool hostAllowed(std::string_view host) const;
    bool originAllowed(std::string_view origin) const;

    unsigned short m_port;
    PanelToken m_token;
};

} // namespace panel
