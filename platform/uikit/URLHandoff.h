#pragma once
// Opened URLs between invocations of the application on Linux, where the
// system does not route them: the first invocation listens on a per-user
// local socket; a later one with URLs on its command line hands them over
// there and exits. Nothing is registered system-wide.
//
// Guarantees:
// - The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR when it
//   is a folder of ours that no one else may enter, else a folder of the same
//   kind inside the user's home, made 0700 and checked the same way, in a
//   home and .cache that are no symbolic links, are ours or root's, and that
//   others may not write in unless sticky and root's) and has mode 0600. Peers of another user are refused (SO_PEERCRED), as is any
//   folder that is not private or that is reached through a symbolic link.
// - Every line of a hand-over is read, however long the hand-over: each
//   yields a URL passed on or a drop, and the sender gets back
//   "accepted <n> dropped <m>" counting every line. A drop is logged with the
//   line's number and reason, never its content: lines the parser refuses,
//   URLs whose scheme the application does not declare (the log names the
//   scheme), and URLs past kMaxURLsPerHandOver.
// - Connections are served side by side on the server's thread. Each has
//   `connectionDeadline` from its accept to its reply; one that has not
//   finished by then is closed, so a stalled or trickling peer holds no one
//   else up. One that sends nothing (no byte, no end of input) within
//   `firstByteDeadline` is closed then, so idle connections cannot keep the
//   slots full. At most `maxConnections` are open at once; more are closed
//   at once.
// - The sender's whole side (the lock, connecting, sending, the reply) has
//   `handOverDeadline`; past it, claim answers HandOverFailed with a message
//   saying what did not answer.
// - Claiming is atomic between invocations (a lock file beside the socket),
//   and a socket left by a crashed instance is replaced.
// - `onURL` runs on the server's own thread, in the order URLs arrive on
//   each connection. The destructor stops that thread and removes the socket
//   if it is still the one this instance made.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "NSURL.h"
#include "Result.h"
#include "URLSchemes.h"

class URLHandoffServer;

class URLHandoff {
public:
    struct Settings {
        URLSchemes schemes; // passed on; URLs of other schemes are dropped
        std::chrono::milliseconds connectionDeadline{5000};
        std::chrono::milliseconds firstByteDeadline{1000};
        std::chrono::milliseconds handOverDeadline{10000};
        std::size_t maxConnections = 16;
        std::size_t maxURLsPerHandOver = 100000;
    };

    // The private per-user folder for the socket, or why there is none.
    static host::Result<std::filesystem::path> runtimeFolder();

    enum class Outcome {
        Listening,      // this invocation listens
        HandedOver,     // another instance took every URL
        HandOverFailed, // another instance runs (or holds the lock) but did not take every URL
        Unavailable,    // no socket to be had; the caller runs without one
    };
    struct Claim {
        Outcome outcome = Outcome::Unavailable;
        std::unique_ptr<URLHandoff> server; // when Listening
        std::string report;                 // what happened, for stderr
    };
    // Listens at `socketPath` for this instance, or, when another instance
    // listens there, hands `urls` to it.
    static Claim claim(const std::filesystem::path& socketPath, const std::vector<NSURL>& urls,
                       std::function<void(const NSURL&)> onURL, Settings settings);

    ~URLHandoff();
    URLHandoff(const URLHandoff&) = delete;
    URLHandoff& operator=(const URLHandoff&) = delete;

    const std::filesystem::path& socketPath() const { return m_path; }

private:
    URLHandoff(std::filesystem::path path, int listenFd, std::function<void(const NSURL&)> onURL, Settings settings);

    std::filesystem::path m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::unique_ptr<URLHandoffServer> m_server;
};
