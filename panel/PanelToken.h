#pragma once
// The panel's secret: who holds it may see and drive the app, so it is made
// from the kernel's random source, never printed through the service log,
// and compared in constant time (a wrong guess takes as long whatever its
// first differing character).
#include <optional>
#include <string>
#include <string_view>

namespace panel {

class PanelToken {
public:
    static constexpr std::size_t kBytes = 24; // 192 bits, 48 hex characters

    // A fresh token, or nothing when the kernel gives no random bytes.
    static std::optional<PanelToken> generate();
    // For tests: a token of known text.
    static PanelToken fromText(std::string text) { return PanelToken(std::move(text)); }

    const std::string& text() const { return m_text; }
    // Constant time in the length of the token.
    bool matches(std::string_view candidate) const;

private:
    explicit PanelToken(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

} // namespace panel
