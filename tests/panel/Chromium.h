#pragma once
// Headless Chromium (Debian's `chromium`) driven through its DevTools
// protocol over a pipe (--remote-debugging-pipe: messages are JSON texts,
// each ended by a NUL). Enough for a test: open a page, evaluate script in
// it, take a screenshot.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "Value.h"

namespace paneltest {

class Chromium {
public:
    static std::optional<std::filesystem::path> find()
    {
        for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
            if (::access(p, X_OK) == 0)
                return std::filesystem::path(p);
        return std::nullopt;
    }

    Chromium(const std::filesystem::path& program, const std::filesystem::path& profile)
    {
        int toChrome[2], fromChrome[2];
        if (::pipe2(toChrome, O_CLOEXEC) != 0 || ::pipe2(fromChrome, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toChrome[0], 3);
            ::dup2(fromChrome[1], 4);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::string dir = "--user-data-dir=" + profile.string();
            ::execl(program.c_str(), program.c_str(), "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
                    "--no-first-run", "--no-default-browser-check", "--hide-scrollbars", "--force-device-scale-factor=1",
                    "--force-color-profile=srgb", dir.c_str(), "about:blank", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChrome[0]);
        ::close(fromChrome[1]);
        m_out = toChrome[1];
        m_in = fromChrome[0];
    }
    ~Chromium()
    {
        ::close(m_out);
        ::close(m_in);
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The answer's "result"; throws on an error answer or after the deadline.
    host::Value call(const std::string& method, host::Object params = {}, const std::string& session = "")
    {
        const int id = m_nextId++;
        host::Object message{{"id", id}, {"method", method}, {"params", std::move(params)}};
        if (!session.empty())
            message["sessionId"] = session;
        std::string text = host::toJSONText(message);
        text.push_back('\0');
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = ::write(m_out, text.data() + done, text.size() - done);
            if (n <= 0)
                throw std::runtime_error("chromium went away");
            done += static_cast<std::size_t>(n);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            host::Value answer = next(deadline);
            if (!answer.is_object() || !answer.as_object().contains("id") || answer.at("id") != id)
                continue; // an event, or another call's answer
            if (auto* error = answer.as_object().if_contains("error"))
                throw std::runtime_error(method + ": " + host::toJSONText(*error));
            return answer.at("result");
        }
    }

private:
    host::Value next(std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            if (auto end = m_buffer.find('\0'); end != std::string::npos) {
                std::string text = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return boost::json::parse(text);
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_in, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("chromium did not answer in time");
            char chunk[65536];
            ssize_t n = ::read(m_in, chunk, sizeof chunk);
            if (n <= 0)
                throw std::runtime_error("chromium closed its pipe");
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_out = -1, m_in = -1;
    int m_nextId = 1;
    std::string m_buffer;
};

} // namespace paneltest
