#pragma once
// Opened URLs between invocations of the application on Linux, where the
// system does not route them: the first invocation listens on a per-user
// local socket; a later one with URLs on its command line hands them over
// there and exits. Nothing is registered system-wide.
//
// Guarantees:
// - The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR when it
//   is a folder of ours that no one else may enter, else /tmp/runtime-<uid>,
//   made 0700 and checked the same way) and has mode 0600. Peers of another
//   user are refused (SO_PEERCRED), as is any folder that is not private.
// - One connection carries at most kMaxMessageBytes; lines are bounded by
//   URLHandoffParser. Malformed lines are dropped with a message on stderr;
//   the sender gets back "accepted <n> dropped <m>".
// - Claiming is atomic between invocations (a lock file beside the socket),
//   and a socket left by a crashed instance is replaced.
// - `onURL` runs on the server's own thread, in the order URLs arrive.
//   The destructor stops that thread and removes the socket if it is still
//   the one this instance made.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "NSURL.h"

class URLHandoff {
public:
    static constexpr std::size_t kMaxMessageBytes = 64 * 1024;

    // The private per-user folder for the socket, or nothing with `error` set.
    static std::optional<std::filesystem::path> runtimeFolder(std::string& error);

    enum class Outcome { Listening, HandedOver, Unavailable };
    struct Claim {
        Outcome outcome = Outcome::Unavailable;
        std::unique_ptr<URLHandoff> server; // when Listening
        std::string report;                 // what happened, for stderr
    };
    // Listens at `socketPath` for this instance, or, when another instance
    // listens there, hands `urls` to it.
    static Claim claim(const std::filesystem::path& socketPath, const std::vector<NSURL>& urls,
                       std::function<void(const NSURL&)> onURL);

    ~URLHandoff();
    URLHandoff(const URLHandoff&) = delete;
    URLHandoff& operator=(const URLHandoff&) = delete;

    const std::filesystem::path& socketPath() const { return m_path; }

private:
    URLHandoff(std::filesystem::path path, int listenFd, std::function<void(const NSURL&)> onURL);
    void serve();
    void serveConnection(int fd);

    std::filesystem::path m_path;
    int m_listenFd;
    int m_wakeFd;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::function<void(const NSURL&)> m_onURL;
    std::thread m_thread;
};
