#include "URLHandoff.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ServiceLog.h"
#include "URLHandoffServer.h"

namespace {

constexpr const char* kService = "url-handoff";
// How often a sender looks again at a lock held by another invocation.
constexpr auto kLockPoll = std::chrono::milliseconds(10);

using Clock = std::chrono::steady_clock;

std::string errnoText() { return std::strerror(errno); }

std::string inSeconds(std::chrono::milliseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

// The path without its final slashes, which would make lstat follow a
// symbolic link in the last place.
std::filesystem::path withoutFinalSlashes(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The folder's own status (never a symbolic link's target), or nothing and why.
std::optional<struct stat> folderStatus(const std::filesystem::path& path, std::string& why)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        why = path.string() + ": " + errnoText();
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
        why = path.string() + " is a symbolic link";
        return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = path.string() + " is not a folder";
        return std::nullopt;
    }
    return st;
}

// A folder we own that no one else may enter, and not a symbolic link.
bool isPrivateFolder(const std::filesystem::path& path, std::string& why)
{
    auto st = folderStatus(path, why);
    if (!st)
        return false;
    if (st->st_uid != geteuid()) {
        why = path.string() + " belongs to another user";
        return false;
    }
    if (st->st_mode & 077) {
        why = path.string() + " may be entered by other users";
        return false;
    }
    return true;
}

// A folder we make something in: not a symbolic link, owned by us or root,
// and no one else may add or rename entries in it, unless it is sticky and
// root's (as /tmp), where others cannot touch what is ours.
bool isSafeParent(const std::filesystem::path& path, std::string& why)
{
    auto st = folderStatus(path, why);
    if (!st)
        return false;
    if (st->st_uid != geteuid() && st->st_uid != 0) {
        why = path.string() + " belongs to another user";
        return false;
    }
    if ((st->st_mode & 022) && !((st->st_mode & S_ISVTX) && st->st_uid == 0)) {
        why = path.string() + " may be written by other users";
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return withoutFinalSlashes(home);
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return withoutFinalSlashes(entry->pw_dir);
    return std::nullopt;
}

// A home may be shared between machines; a socket is not.
std::string hostName()
{
    char name[65] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !*name)
        return "localhost";
    std::string out(name);
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.')
            c = '_';
    return out;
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

// Bounds the next blocking call on `fd` by what is left until `deadline`;
// false when nothing is left.
bool limitTo(int fd, int option, Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return false;
    timeval tv{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
    return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Closes a descriptor on every path out of a scope.
struct Fd {
    int fd = -1;
    ~Fd() { if (fd >= 0) close(fd); }
    int release() { int f = fd; fd = -1; return f; }
};

// Hands the URLs over on a connected socket, all before `deadline`.
URLHandoff::Claim handOver(int fd, const std::vector<NSURL>& urls, Clock::time_point deadline,
                           std::chrono::milliseconds limit)
{
    URLHandoff::Claim result;
    result.outcome = URLHandoff::Outcome::HandOverFailed;
    std::string message;
    for (auto& url : urls)
        message += url.absoluteString() + "\n";
    std::string_view rest = message;
    while (!rest.empty()) {
        if (!limitTo(fd, SO_SNDTIMEO, deadline)) {
            errno = EAGAIN;
            break;
        }
        ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!rest.empty()) {
        result.report = errno == EAGAIN ? "the running instance took no more input within " + inSeconds(limit)
                                        : "could not send to the running instance: " + errnoText();
        result.report += "; some of the URLs may have been opened";
        return result;
    }
    shutdown(fd, SHUT_WR);

    char reply[128];
    std::size_t got = 0;
    bool timedOut = false;
    while (got < sizeof reply - 1) {
        if (!limitTo(fd, SO_RCVTIMEO, deadline)) {
            timedOut = true;
            break;
        }
        ssize_t n = recv(fd, reply + got, sizeof reply - 1 - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            timedOut = true;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    reply[got] = '\0';
    std::uintmax_t accepted = 0, dropped = 0;
    if (std::sscanf(reply, "accepted %" SCNuMAX " dropped %" SCNuMAX, &accepted, &dropped) != 2) {
        result.report = timedOut ? "no answer from the running instance within " + inSeconds(limit)
                                 : std::string("the running instance closed the connection without an answer");
        result.report += "; some of the URLs may have been opened";
        return result;
    }
    result.report = "the running instance accepted " + std::to_string(accepted) + " dropped " +
                    std::to_string(dropped);
    if (accepted == urls.size() && dropped == 0) {
        result.outcome = URLHandoff::Outcome::HandedOver;
    } else {
        result.report += " of " + std::to_string(urls.size()) + " URL(s); its log says why";
    }
    return result;
}

} // namespace

host::Result<std::filesystem::path> URLHandoff::runtimeFolder()
{
    std::string why;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        auto path = withoutFinalSlashes(xdg);
        if (path.is_absolute() && isPrivateFolder(path, why))
            return path;
        serviceLog(kService, "not using XDG_RUNTIME_DIR: " + (path.is_absolute() ? why : std::string("it is not an absolute path")));
    }
    // Not a shared folder such as /tmp, where another user could make it first.
    auto home = homeFolder();
    if (!home)
        return host::failure("there is no XDG_RUNTIME_DIR and no home folder");
    // Each folder is checked before anything is made in it, so nothing is
    // made where someone else could swap or reach it.
    auto cache = *home / ".cache";
    auto fallback = cache / ("runtime-" + hostName());
    auto refuse = [&](const std::string& reason) -> host::Result<std::filesystem::path> {
        return host::failure("not using " + fallback.string() + " for the URL socket: " + reason);
    };
    if (!isSafeParent(*home, why))
        return refuse(why);
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse("cannot make " + cache.string() + ": " + errnoText());
    if (!isSafeParent(cache, why))
        return refuse(why);
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse("cannot make it: " + errnoText());
    if (!isPrivateFolder(fallback, why))
        return refuse(why);
    return fallback;
}

URLHandoff::Claim URLHandoff::claim(const std::filesystem::path& socketPath, const std::vector<NSURL>& urls,
                                    std::function<void(const NSURL&)> onURL, Settings settings)
{
    const auto deadline = Clock::now() + settings.handOverDeadline;
    Claim result;
    sockaddr_un address;
    if (!makeAddress(socketPath, address, result.report))
        return result;

    // Two invocations starting together must not both decide to listen. The
    // lock is held only for a moment by a working invocation, so waiting for
    // it is bounded by the same deadline.
    auto lockPath = socketPath;
    lockPath += ".lock";
    Fd lock{open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (lock.fd < 0) {
        result.report = "cannot open " + lockPath.string() + ": " + errnoText();
        return result;
    }
    while (flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            result.report = "cannot lock " + lockPath.string() + ": " + errnoText();
            return result;
        }
        if (Clock::now() >= deadline) {
            result.outcome = Outcome::HandOverFailed;
            result.report = "another invocation of the application held " + lockPath.string() + " for over " +
                            inSeconds(settings.handOverDeadline) + "; nothing was handed over";
            return result;
        }
        std::this_thread::sleep_for(kLockPoll);
    }

    Fd client{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (client.fd < 0) {
        result.report = "cannot make a socket: " + errnoText();
        return result;
    }
    // A listener whose backlog is full makes connect wait; SO_SNDTIMEO bounds
    // the wait, after which it fails with EAGAIN.
    int connected;
    do {
        if (!limitTo(client.fd, SO_SNDTIMEO, deadline)) {
            connected = -1;
            errno = EAGAIN;
            break;
        }
        connected = connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected == 0)
        return handOver(client.fd, urls, deadline, settings.handOverDeadline);
    if (errno == EAGAIN) {
        result.outcome = Outcome::HandOverFailed;
        result.report = "the running instance did not take the connection within " +
                        inSeconds(settings.handOverDeadline) + "; nothing was handed over";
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
        chmod(socketPath.c_str(), 0600) != 0 || listen(listener.fd, SOMAXCONN) != 0) {
        result.report = "cannot listen on " + socketPath.string() + ": " + errnoText();
        return result;
    }
    result.outcome = Outcome::Listening;
    result.server.reset(new URLHandoff(socketPath, listener.release(), std::move(onURL), std::move(settings)));
    result.report = "listening for opened URLs on " + socketPath.string();
    return result;
}

URLHandoff::URLHandoff(std::filesystem::path path, int listenFd, std::function<void(const NSURL&)> onURL,
                       Settings settings)
    : m_path(std::move(path))
{
    struct stat st;
    if (lstat(m_path.c_str(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    m_server = std::make_unique<URLHandoffServer>(
        listenFd, std::move(onURL), std::move(settings.schemes),
        URLHandoffServer::Limits{settings.connectionDeadline, settings.firstByteDeadline, settings.maxConnections,
                                 settings.maxURLsPerHandOver});
}

URLHandoff::~URLHandoff()
{
    m_server.reset();
    // Only our own socket: a newer instance may have replaced it.
    struct stat st;
    if (lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
        unlink(m_path.c_str());
}
