#pragma once
// Who may reach the panel: the one check every HTTP request and WebSocket
// upgrade passes before anything is served. Pure; no I/O.
//
// A request is let in only when all hold:
// - Host is this panel's own address, "127.0.0.1:<port>" or
//   "localhost:<port>": a page of another site whose name was pointed at
//   127.0.0.1 (DNS rebinding) sends its own name and is refused.
// - Origin, when sent, is this panel's own origin; a WebSocket upgrade must
//   send one (every browser does), so a page of another site can't open the
//   panel's socket even with the token.
// - The token is given, as the query's `token=` or the panel's cookie
//   (cookieName(); set when the page is first loaded with the token, so the
//   page's own files and socket need not repeat it).
// - The path is one the panel serves: "/" (the page), "/panel.js",
//   "/panel.css", and "/ws" (the socket, upgrades only).
// Refusals say why in one line, never echoing the token.
#include <optional>
#include <string>
#include <string_view>

#include "PanelToken.h"

namespace panel {

struct PanelRequest {
    std::string_view target; // as sent: path and query
    std::string_view host;   // the Host header
    std::optional<std::string_view> origin;
    std::string_view cookie; // the Cookie header, "" when none
    bool webSocket = false;  // an upgrade request
};

struct GateVerdict {
    int status = 200;       // 200: let in; else the HTTP status to refuse with
    std::string reason;     // why not, for the refusal's body
    std::string file;       // let in: the page file ("index.html", ...), "" for the socket
    bool tokenInQuery = false; // let in by the query's token: set the cookie
};

class PanelGate {
public:
    PanelGate(unsigned short port, PanelToken token);

    GateVerdict check(const PanelRequest& request) const;
    std::string cookieName() const;
    // The Set-Cookie value that lets the page's own requests in: not readable
    // by script, never sent by another site's page.
    std::string cookie() const;
    // The address printed at start: the page with its token.
    std::string pageAddress() const;
    unsigned short port() const { return m_port; }

private:
    bool hostAllowed(std::string_view host) const;
    bool originAllowed(std::string_view origin) const;
    std::optional<std::string_view> tokenOf(const PanelRequest& request) const;

    unsigned short m_port;
    PanelToken m_token;
};

} // namespace panel
