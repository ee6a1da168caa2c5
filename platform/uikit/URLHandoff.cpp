#include "URLHandoff.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ServiceLog.h"
#include "URLHandoffParser.h"

namespace {

constexpr const char* kService = "url-handoff";

std::string errnoText() { return std::strerror(errno); }

// A folder we own that no one else may enter, and not a symbolic link.
bool isPrivateFolder(const std::filesystem::path& path, std::string& why)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        why = path.string() + ": " + errnoText();
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = path.string() + " is not a folder";
        return false;
    }
    if (st.st_uid != geteuid()) {
        why = path.string() + " belongs to another user";
        return false;
    }
    if (st.st_mode & 077) {
        why = path.string() + " may be entered by other users";
        return false;
    }
    return true;
}

bool makeAddress(const std::filesystem::path& path, sockaddr_un& address, std::string& error)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) {
        error = "socket path " + text + " is too long for a local socket";
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

void setTimeout(int fd, int option, int seconds)
{
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

bool sendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Hands the URLs over on a connected socket; answers the peer's reply.
std::string handOver(int fd, const std::vector<NSURL>& urls)
{
    std::string message;
    for (auto& url : urls)
        message += url.absoluteString() + "\n";
    setTimeout(fd, SO_SNDTIMEO, 5);
    setTimeout(fd, SO_RCVTIMEO, 5);
    if (!sendAll(fd, message))
        return "could not send: " + errnoText();
    shutdown(fd, SHUT_WR);
    char reply[128];
    std::size_t got = 0;
    for (;;) {
        ssize_t n = recv(fd, reply + got, sizeof reply - 1 - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (got += static_cast<std::size_t>(n)) == sizeof reply - 1)
            break;
    }
    reply[got] = '\0';
    std::string text(reply);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? "no answer from the running instance" : "the running instance " + text;
}

// Closes a descriptor on every path out of a scope.
struct Fd {
    int fd = -1;
    ~Fd() { if (fd >= 0) close(fd); }
    int release() { int f = fd; fd = -1; return f; }
};

} // namespace

std::optional<std::filesystem::path> URLHandoff::runtimeFolder(std::string& error)
{
    std::string why;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        std::filesystem::path path(xdg);
        if (path.is_absolute() && isPrivateFolder(path, why))
            return path;
        serviceLog(kService, "not using XDG_RUNTIME_DIR: " + (path.is_absolute() ? why : std::string("it is not an absolute path")));
    }
    std::filesystem::path fallback = "/tmp/runtime-" + std::to_string(geteuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + fallback.string() + ": " + errnoText();
        return std::nullopt;
    }
    if (!isPrivateFolder(fallback, why)) {
        error = why;
        return std::nullopt;
    }
    return fallback;
}

URLHandoff::Claim URLHandoff::claim(const std::filesystem::path& socketPath, const std::vector<NSURL>& urls,
                                    std::function<void(const NSURL&)> onURL)
{
    Claim result;
    sockaddr_un address;
    if (!makeAddress(socketPath, address, result.report))
        return result;

    // Two invocations starting together must not both decide to listen.
    auto lockPath = socketPath;
    lockPath += ".lock";
    Fd lock{open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (lock.fd < 0 || flock(lock.fd, LOCK_EX) != 0) {
        result.report = "cannot lock " + lockPath.string() + ": " + errnoText();
        return result;
    }

    Fd client{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (client.fd < 0) {
        result.report = "cannot make a socket: " + errnoText();
        return result;
    }
    if (connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        result.outcome = Outcome::HandedOver;
        result.report = handOver(client.fd, urls);
        return result;
    }
    if (errno != ECONNREFUSED && errno != ENOENT) {
        result.report = "cannot reach " + socketPath.string() + ": " + errnoText();
        return result;
    }

    // Nobody listens: a socket file left behind by a crashed instance goes.
    struct stat st;
    if (lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            result.report = socketPath.string() + " exists and is not a socket; leaving it alone";
            return result;
        }
        unlink(socketPath.c_str());
    }
    Fd listener{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    // The folder is private, so the moment between bind and chmod exposes nothing.
    if (listener.fd < 0 || bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(socketPath.c_str(), 0600) != 0 || listen(listener.fd, 8) != 0) {
        result.report = "cannot listen on " + socketPath.string() + ": " + errnoText();
        return result;
    }
    result.outcome = Outcome::Listening;
    result.server.reset(new URLHandoff(socketPath, listener.release(), std::move(onURL)));
    result.report = "listening for opened URLs on " + socketPath.string();
    return result;
}

URLHandoff::URLHandoff(std::filesystem::path path, int listenFd, std::function<void(const NSURL&)> onURL)
    : m_path(std::move(path))
    , m_listenFd(listenFd)
    , m_wakeFd(eventfd(0, EFD_CLOEXEC))
    , m_onURL(std::move(onURL))
{
    struct stat st;
    if (lstat(m_path.c_str(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    m_thread = std::thread([this] { serve(); });
}

URLHandoff::~URLHandoff()
{
    uint64_t one = 1;
    (void)!write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    // Only our own socket: a newer instance may have replaced it.
    struct stat st;
    if (lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
        unlink(m_path.c_str());
    close(m_listenFd);
    close(m_wakeFd);
}

void URLHandoff::serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            serviceLog(kService, "stopped listening: " + errnoText());
            return;
        }
        if (fds[1].revents)
            return;
        Fd connection{accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC)};
        if (connection.fd < 0)
            continue;
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(connection.fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
            serviceLog(kService, "refused a connection from another user");
            continue;
        }
        serveConnection(connection.fd);
    }
}

void URLHandoff::serveConnection(int fd)
{
    // A peer that stalls must not hold the listener for long.
    setTimeout(fd, SO_RCVTIMEO, 2);
    setTimeout(fd, SO_SNDTIMEO, 2);
    URLHandoffParser parser;
    std::vector<HandoffItem> items;
    std::size_t total = 0;
    bool cut = false;
    char buffer[4096];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (total + static_cast<std::size_t>(n) > kMaxMessageBytes) {
            cut = true;
            break;
        }
        total += static_cast<std::size_t>(n);
        parser.feed(std::string_view(buffer, static_cast<std::size_t>(n)), items);
    }
    if (cut)
        serviceLog(kService, "a hand-over was longer than " + std::to_string(kMaxMessageBytes) +
                                 " bytes; the rest of it was dropped");
    else
        parser.finish(items);
    int accepted = 0, dropped = 0;
    for (auto& item : items) {
        if (item.url) {
            ++accepted;
            m_onURL(*item.url);
        } else {
            ++dropped;
            serviceLog(kService, "dropped handed-over input: " + item.dropReason);
        }
    }
    sendAll(fd, "accepted " + std::to_string(accepted) + " dropped " + std::to_string(dropped) + "\n");
}
