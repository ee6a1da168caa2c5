#pragma once
// Headless Chromium (Debian's `chromium`) driven through its DevTools
// protocol over a pipe (--remote-debugging-pipe: messages are JSON texts,
// each ended by a NUL). Enough for a test: open a page, evaluate script in
// it, take a screenshot.
//
// Each browser has a fresh profile folder of its own. The browser runs in a
// process group of its own; on destruction the whole group is killed and
// every process of it reaped (this process becomes their reaper, see below)
// before the folder is removed, so nothing of the browser still writes in
// it, and the removal never throws.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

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

    explicit Chromium(const std::filesystem::path& program)
    {
        std::string folder = (std::filesystem::temp_directory_path() / "panel-chromium-XXXXXX").string();
        if (!::mkdtemp(folder.data()))
            throw std::runtime_error("could not make a profile folder");
        m_profile = folder;
        // The browser's helpers (zygote, renderers, network service) are its
        // children, not ours: once the browser ends they would go to init,
        // out of our sight. As their reaper this process can wait for each.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        int toChrome[2], fromChrome[2];
        if (::pipe2(toChrome, O_CLOEXEC) != 0 || ::pipe2(fromChrome, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        // Made before the fork: the child of a threaded process may not allocate.
        const std::string dir = "--user-data-dir=" + m_profile.string();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            // Through copies above 4: a pipe end that is already 3 or 4
            // would keep its close-on-exec, and the browser would find no pipe.
            const int in = ::fcntl(toChrome[0], F_DUPFD, 10), out = ::fcntl(fromChrome[1], F_DUPFD, 10);
            ::dup2(in, 3);
            ::dup2(out, 4);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(program.c_str(), program.c_str(), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                    "--remote-debugging-pipe", "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
                    "--force-color-profile=srgb", dir.c_str(), "about:blank", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Said on both sides: whichever runs first, the group exists before
        // the browser can start a helper.
        if (m_pid < 0) {
            for (int fd : {toChrome[0], toChrome[1], fromChrome[0], fromChrome[1]})
                ::close(fd);
            std::error_code ignored;
            std::filesystem::remove_all(m_profile, ignored);
            throw std::runtime_error("could not start chromium");
        }
        ::setpgid(m_pid, m_pid);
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
            // The profile is thrown away, so nothing is asked to end cleanly:
            // the whole group goes at once, and each of its processes is
            // reaped (a helper orphaned meanwhile comes to this process).
            for (;;) {
                ::kill(-m_pid, SIGKILL);
                pid_t ended = ::waitpid(-m_pid, nullptr, 0);
                if (ended < 0 && errno != EINTR)
                    break; // ECHILD: none of the group is left
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_profile, ignored);
    }
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;

    const std::filesystem::path& profile() const { return m_profile; }
    pid_t pid() const { return m_pid; }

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

    std::filesystem::path m_profile;
    pid_t m_pid = -1;
    int m_out = -1, m_in = -1;
    int m_nextId = 1;
    std::string m_buffer;
};

} // namespace paneltest
