#pragma once
// The backend of a process without game-controller support: it answers that
// no controller is connected, posts no notification, and writes one line to
// the service log ("[GameController] no controllers: <reason>") at its first
// start, so the silence is explained.
#include <mutex>
#include <string>

#include "ControllerBackend.h"

class NoControllerBackend final : public ControllerBackend {
public:
    explicit NoControllerBackend(std::string reason) : m_reason(std::move(reason)) {}

    bool start() override;
    std::vector<std::shared_ptr<GCController>> controllers() const override { return {}; }

    const std::string& reason() const { return m_reason; }

private:
    const std::string m_reason;
    std::once_flag m_logged;
};
