#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DescriptorsUsedUp.h"
#include "ServiceLog.h"
#include "URLHandoff.h"

using namespace std::chrono_literals;

namespace {

// Sends the rest of a hand-over on a connected socket, ends it, and answers
// the reply; the socket is closed.
std::string finishHandOver(int fd, const std::string& bytes)
{
    EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[256];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return reply;
}

class URLHandoffTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "handoff-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern; // mkdtemp makes it 0700
        m_socket = m_folder / "app.test.urls";
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A receiver that records URLs from the server thread.
    std::function<void(const NSURL&)> recorder()
    {
        return [this](const NSURL& url) {
            std::lock_guard lock(m_mutex);
            m_received.push_back(url.absoluteString());
            m_cv.notify_all();
        };
    }
    std::vector<std::string> waitForURLs(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, 10s, [&] { return m_received.size() >= count; });
        return m_received;
    }

    // The settings of these tests: the schemes "brivana" and "https".
    static URLHandoff::Settings settings(std::chrono::milliseconds connectionDeadline = 10s,
                                         std::chrono::milliseconds handOverDeadline = 20s)
    {
        URLHandoff::Settings s;
        s.schemes = {"brivana", "https"};
        s.connectionDeadline = connectionDeadline;
        s.handOverDeadline = handOverDeadline;
        return s;
    }
    static sockaddr_un addressOf(const std::filesystem::path& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        return address;
    }
    int connectRaw()
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = addressOf(m_socket);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // Sends raw bytes as another invocation would; answers the reply.
    std::string sendRaw(const std::string& bytes)
    {
        return finishHandOver(connectRaw(), bytes);
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_socket;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_received;
    std::vector<std::string> m_log;
};

std::vector<NSURL> urls(std::initializer_list<const char*> texts)
{
    std::vector<NSURL> out;
    for (auto* t : texts)
        out.push_back(*NSURL::URLWithString(t));
    return out;
}

} // namespace

TEST_F(URLHandoffTest, SecondInvocationHandsItsURLsToTheFirst)
{
    auto first = URLHandoff::claim(m_socket, {}, recorder(), settings());
    ASSERT_EQ(first.outcome, URLHandoff::Outcome::Listening) << first.report;
    struct stat st;
    ASSERT_EQ(lstat(m_socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto second = URLHandoff::claim(m_socket, urls({"brivana://one", "https://two.test/x?y=1"}), nullptr, settings());
    EXPECT_EQ(second.outcome, URLHandoff::Outcome::HandedOver);
    EXPECT_EQ(second.server, nullptr);
    EXPECT_NE(second.report.find("accepted 2 dropped 0"), std::string::npos) << second.report;
    EXPECT_EQ(waitForURLs(2), (std::vector<std::string>{"brivana://one", "https://two.test/x?y=1"}));
}

TEST_F(URLHandoffTest, MalformedInputIsDroppedAndReported)
{
    auto first = URLHandoff::claim(m_socket, {}, recorder(), settings());
    ASSERT_EQ(first.outcome, URLHandoff::Outcome::Listening);
    std::string overlong = "x:" + std::string(20000, 'a');
    auto reply = sendRaw("not a url\n" + overlong + "\nbrivana://fine\n\x01\x02\n");
    EXPECT_EQ(reply, "accepted 1 dropped 3\n");
    EXPECT_EQ(waitForURLs(1), std::vector<std::string>{"brivana://fine"});
}

// Thousands of URLs, far past what one read carries: every one arrives, and
// the sender is told so.
TEST_F(URLHandoffTest, AHandOverOfThousandsOfURLsCarriesEveryOne)
{
    auto first = URLHandoff::claim(m_socket, {}, recorder(), settings());
    ASSERT_EQ(first.outcome, URLHandoff::Outcome::Listening);
    std::vector<NSURL> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back(*NSURL::URLWithString("brivana://item/" + std::to_string(i) + "/" + std::string(40, 'p')));
    auto second = URLHandoff::claim(m_socket, many, nullptr, settings());
    EXPECT_EQ(second.outcome, URLHandoff::Outcome::HandedOver) << second.report;
    EXPECT_NE(second.report.find("accepted 3000 dropped 0"), std::string::npos) << second.report;
    auto received = waitForURLs(many.size());
    ASSERT_EQ(received.size(), many.size());
    EXPECT_EQ(received.back(), many.back().absoluteString());
}

TEST_F(URLHandoffTest, ASocketLeftByACrashedInstanceIsReplaced)
{
    {
        // Bound but never listened on and closed: what a crash leaves behind.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, m_socket.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    auto claim = URLHandoff::claim(m_socket, {}, recorder(), settings());
    EXPECT_EQ(claim.outcome, URLHandoff::Outcome::Listening) << claim.report;
}

TEST_F(URLHandoffTest, AFileInTheSocketsPlaceIsLeftAlone)
{
    std::ofstream(m_socket) << "not a socket";
    auto claim = URLHandoff::claim(m_socket, {}, recorder(), settings());
    EXPECT_EQ(claim.outcome, URLHandoff::Outcome::Unavailable);
    EXPECT_TRUE(std::filesystem::is_regular_file(m_socket));
}

TEST_F(URLHandoffTest, TheSocketGoesWithItsServer)
{
    {
        auto claim = URLHandoff::claim(m_socket, {}, recorder(), settings());
        ASSERT_EQ(claim.outcome, URLHandoff::Outcome::Listening);
    }
    EXPECT_FALSE(std::filesystem::exists(m_socket));
}

// Only the schemes the application declares are passed on; a refusal names
// the scheme and nothing else of the URL.
TEST_F(URLHandoffTest, URLsOfUndeclaredSchemesAreRefusedByScheme)
{
    auto previous = setServiceLogSink([this](const std::string&, const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_log.push_back(text);
    });
    auto onlyBrivana = settings();
    onlyBrivana.schemes = {"brivana"};
    auto first = URLHandoff::claim(m_socket, {}, recorder(), onlyBrivana);
    ASSERT_EQ(first.outcome, URLHandoff::Outcome::Listening);
    auto reply = sendRaw("javascript:alert(document.cookie)\nfile:///home/someone/secret\nbrivana://fine\n"
                         "BRIVANA://upper\nhttps://elsewhere.test/?token=t0k3n\n");
    EXPECT_EQ(reply, "accepted 2 dropped 3\n");
    EXPECT_EQ(waitForURLs(2), (std::vector<std::string>{"brivana://fine", "BRIVANA://upper"}));
    first.server.reset();
    setServiceLogSink(previous);
    std::string log;
    for (auto& line : m_log)
        log += line + "\n";
    for (const char* scheme : {"\"javascript\"", "\"file\"", "\"https\""})
        EXPECT_NE(log.find(scheme), std::string::npos) << log;
    for (const char* part : {"cookie", "secret", "elsewhere", "t0k3n"})
        EXPECT_EQ(log.find(part), std::string::npos) << log;
}

// A peer that connects and stalls, or trickles, holds no one else up and is
// cut off at the connection's deadline.
TEST_F(URLHandoffTest, AStalledPeerHoldsNoOneUpAndIsCutAtItsDeadline)
{
    auto server = URLHandoff::claim(m_socket, {}, recorder(), settings(300ms));
    ASSERT_EQ(server.outcome, URLHandoff::Outcome::Listening);
    std::vector<int> stalled;
    for (int i = 0; i < 3; ++i) {
        stalled.push_back(connectRaw());
        send(stalled.back(), "brivana://partial", 17, MSG_NOSIGNAL); // no end of line, no end of input
    }
    // Served while all three stall.
    auto second = URLHandoff::claim(m_socket, urls({"brivana://meanwhile"}), nullptr, settings());
    EXPECT_EQ(second.outcome, URLHandoff::Outcome::HandedOver) << second.report;
    EXPECT_EQ(waitForURLs(1), std::vector<std::string>{"brivana://meanwhile"});
    // Each stalled peer is closed without an answer (recv sees the end).
    for (int fd : stalled) {
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char byte;
        EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
        close(fd);
    }
    // A peer that keeps sending a little is cut off the same way.
    int trickle = connectRaw();
    bool cut = false;
    for (int i = 0; i < 500 && !cut; ++i) {
        cut = send(trickle, "b", 1, MSG_NOSIGNAL) != 1;
        std::this_thread::sleep_for(10ms);
    }
    close(trickle);
    EXPECT_TRUE(cut) << "a trickling peer was never cut off";
}

// Connections that send nothing are closed at the first-byte deadline, far
// before the whole connection's, so they cannot keep every slot taken; one
// that has begun to send is not cut by it and is answered.
TEST_F(URLHandoffTest, SilentConnectionsAreClosedAtTheFirstByteDeadlineAndFreeTheirSlots)
{
    auto limits = settings(60s);
    limits.firstByteDeadline = 500ms;
    limits.maxConnections = 4;
    auto server = URLHandoff::claim(m_socket, {}, recorder(), limits);
    ASSERT_EQ(server.outcome, URLHandoff::Outcome::Listening) << server.report;
    int started = connectRaw();
    ASSERT_EQ(send(started, "brivana://sl", 12, MSG_NOSIGNAL), 12);
    std::vector<int> silent;
    for (std::size_t i = 1; i < limits.maxConnections; ++i)
        silent.push_back(connectRaw());
    for (int fd : silent) {
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char byte;
        EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "a silent connection was kept past the first-byte deadline";
        close(fd);
    }
    EXPECT_EQ(finishHandOver(started, "ow\n"), "accepted 1 dropped 0\n");
    auto after = URLHandoff::claim(m_socket, urls({"brivana://after"}), nullptr, settings());
    EXPECT_EQ(after.outcome, URLHandoff::Outcome::HandedOver) << after.report;
    EXPECT_EQ(waitForURLs(2), (std::vector<std::string>{"brivana://slow", "brivana://after"}));
}

// The sender's side has a time limit of its own: a listener that never
// accepts, or a lock that is never released, ends the hand-over with a
// message instead of a hang.
TEST_F(URLHandoffTest, ASenderGivesUpAtItsDeadlineWithAMessage)
{
    // Something listens and never accepts; its backlog is full.
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = addressOf(m_socket);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> filling;
    for (int i = 0; i < 4; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        filling.push_back(fd);
    }
    auto full = std::async(std::launch::async, [&] {
        return URLHandoff::claim(m_socket, urls({"brivana://x"}), nullptr, settings(5s, 200ms));
    });
    ASSERT_EQ(full.wait_for(20s), std::future_status::ready) << "connect has no time limit";
    auto claim = full.get();
    EXPECT_EQ(claim.outcome, URLHandoff::Outcome::HandOverFailed);
    EXPECT_NE(claim.report.find("did not take the connection within 0.2 s"), std::string::npos) << claim.report;
    for (int fd : filling)
        close(fd);
    close(listener);
    unlink(m_socket.c_str());

    // Room in the backlog, but no answer ever comes.
    listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    claim = URLHandoff::claim(m_socket, urls({"brivana://x"}), nullptr, settings(5s, 200ms));
    EXPECT_EQ(claim.outcome, URLHandoff::Outcome::HandOverFailed);
    EXPECT_NE(claim.report.find("no answer from the running instance within 0.2 s"), std::string::npos)
        << claim.report;
    close(listener);

    // Another invocation holds the lock and never lets go.
    auto lockPath = m_socket.string() + ".lock";
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    auto locked = std::async(std::launch::async, [&] {
        return URLHandoff::claim(m_socket, urls({"brivana://x"}), nullptr, settings(5s, 200ms));
    });
    bool ready = locked.wait_for(20s) == std::future_status::ready;
    close(lock);
    ASSERT_TRUE(ready) << "the lock has no time limit";
    claim = locked.get();
    EXPECT_EQ(claim.outcome, URLHandoff::Outcome::HandOverFailed);
    EXPECT_NE(claim.report.find("held " + lockPath), std::string::npos) << claim.report;
}

// A sender is told when not everything it sent was taken.
TEST_F(URLHandoffTest, ASenderHearsOfEveryDroppedURL)
{
    auto listening = URLHandoff::claim(m_socket, {}, recorder(), settings());
    ASSERT_EQ(listening.outcome, URLHandoff::Outcome::Listening);
    auto claim = URLHandoff::claim(m_socket, urls({"brivana://a", "file:///etc/passwd", "brivana://b"}), nullptr,
                                   settings());
    EXPECT_EQ(claim.outcome, URLHandoff::Outcome::HandOverFailed);
    EXPECT_NE(claim.report.find("accepted 2 dropped 1 of 3"), std::string::npos) << claim.report;
}

// Out of descriptors, a failed accept is tried again later, and later each
// time; the service log says so once, not at every try. Once descriptors are
// back, the waiting hand-over is taken.
TEST_F(URLHandoffTest, OutOfDescriptorsTheAcceptIsRetriedWithoutALogLinePerTry)
{
    auto previous = setServiceLogSink([this](const std::string&, const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_log.push_back(text);
    });
    auto logged = [this](const std::string& part) {
        std::lock_guard lock(m_mutex);
        return std::count_if(m_log.begin(), m_log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    auto server = URLHandoff::claim(m_socket, {}, recorder(), settings());
    ASSERT_EQ(server.outcome, URLHandoff::Outcome::Listening) << server.report;
    int sender = socket(AF_UNIX, SOCK_STREAM, 0); // made while descriptors remain
    {
        DescriptorsUsedUp usedUp;
        ASSERT_TRUE(usedUp.full());
        sockaddr_un address = addressOf(m_socket);
        ASSERT_EQ(connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        for (int i = 0; i < 10000 && logged("could not take a connection") == 0; ++i)
            std::this_thread::sleep_for(1ms);
        // Some tries pass meanwhile (10 ms, doubling).
        std::this_thread::sleep_for(600ms);
    }
    timeval tv{10, 0};
    setsockopt(sender, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_EQ(finishHandOver(sender, "brivana://after-the-drought\n"), "accepted 1 dropped 0\n");
    EXPECT_EQ(waitForURLs(1), std::vector<std::string>{"brivana://after-the-drought"});
    server.server.reset();
    setServiceLogSink(previous);
    EXPECT_EQ(logged("could not take a connection: Too many open files"), 1);
    EXPECT_EQ(logged("taking connections again"), 1);
}

// Restores an environment variable on every path out of a test.
class SavedEnv {
public:
    explicit SavedEnv(const char* name) : m_name(name)
    {
        if (const char* value = std::getenv(name))
            m_value = value;
    }
    ~SavedEnv()
    {
        if (m_value)
            setenv(m_name, m_value->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_value;
};

// XDG_RUNTIME_DIR when it is a private folder of ours; otherwise a private
// folder inside the home, which no other user can have made first.
TEST_F(URLHandoffTest, RuntimeFolderIsXdgWhenPrivateElseAPrivateFolderInTheHome)
{
    SavedEnv xdg("XDG_RUNTIME_DIR"), home("HOME");
    auto homeFolder = m_folder / "home";
    std::filesystem::create_directory(homeFolder);
    chmod(homeFolder.c_str(), 0755);
    setenv("HOME", homeFolder.c_str(), 1);
    auto runtime = m_folder / "runtime";
    std::filesystem::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    auto link = m_folder / "link";
    std::filesystem::create_directory_symlink(runtime, link);
    auto open = m_folder / "open";
    std::filesystem::create_directory(open);
    chmod(open.c_str(), 0755);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(URLHandoff::runtimeFolder(), runtime);

    struct Case {
        const char* name;
        std::optional<std::string> xdg;
    };
    const Case cases[] = {
        {"unset", std::nullopt},
        {"empty", ""},
        {"relative", "relative/dir"},
        {"others may enter it", open.string()},
        {"a symbolic link", link.string()},
        // A final slash makes lstat follow the link.
        {"a symbolic link with a final slash", link.string() + "/"},
        {"... and two", link.string() + "//"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdg)
            setenv("XDG_RUNTIME_DIR", c.xdg->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        auto folder = URLHandoff::runtimeFolder();
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(folder->string().rfind(homeFolder.string() + "/", 0), 0u) << *folder;
        struct stat st;
        ASSERT_EQ(lstat(folder->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
    }

    // A fallback folder that others may enter is refused, not used.
    unsetenv("XDG_RUNTIME_DIR");
    auto folder = URLHandoff::runtimeFolder();
    ASSERT_TRUE(folder);
    chmod(folder->c_str(), 0777);
    auto refused = URLHandoff::runtimeFolder();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("other users"), std::string::npos) << refused.error();
}

namespace {

// The owner of "another user's" folders: no user of this machine.
constexpr uid_t kOtherUser = 54321;

// A home for the fallback folder, as a case makes it.
struct FallbackCase {
    const char* name;
    std::function<void(const std::filesystem::path& home)> make; // `home` does not exist yet
    const char* refusal;                                         // nullptr: accepted
};

void makeFolder(const std::filesystem::path& path, mode_t mode, std::optional<uid_t> owner = std::nullopt)
{
    std::filesystem::create_directory(path);
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    if (owner) {
        ASSERT_EQ(chown(path.c_str(), *owner, *owner), 0) << path;
    }
}

// Runs each case with HOME at a folder it made and no XDG_RUNTIME_DIR. A
// refused case must not have made the socket's folder anywhere.
void checkFallbackCases(const std::filesystem::path& root, const std::vector<FallbackCase>& cases)
{
    SavedEnv xdg("XDG_RUNTIME_DIR"), savedHome("HOME");
    unsetenv("XDG_RUNTIME_DIR");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto home = root / ("case" + std::to_string(n++)) / "home";
        std::filesystem::create_directory(home.parent_path());
        c.make(home);
        setenv("HOME", home.c_str(), 1);
        auto folder = URLHandoff::runtimeFolder();
        if (!c.refusal) {
            ASSERT_TRUE(folder) << folder.error();
            EXPECT_EQ(folder->parent_path(), home / ".cache");
            struct stat st;
            ASSERT_EQ(lstat(folder->c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            continue;
        }
        ASSERT_FALSE(folder) << *folder;
        EXPECT_NE(folder.error().find(c.refusal), std::string::npos) << folder.error();
        EXPECT_NE(folder.error().find("runtime-"), std::string::npos) << folder.error();
        for (auto& entry : std::filesystem::recursive_directory_iterator(home.parent_path()))
            EXPECT_EQ(entry.path().filename().string().rfind("runtime-", 0), std::string::npos) << entry.path();
    }
}

} // namespace

// The fallback folder is made, and used, only where no one else could
// swap or reach it: each folder it is made in is checked as it is.
TEST_F(URLHandoffTest, TheFallbackFolderIsRefusedUnderAParentOthersCouldChange)
{
    auto elsewhere = m_folder / "elsewhere";
    makeFolder(elsewhere, 0700);
    checkFallbackCases(m_folder, {
        {"no .cache yet", [](auto& home) { makeFolder(home, 0755); }, nullptr},
        {"a private .cache", [](auto& home) { makeFolder(home, 0700); makeFolder(home / ".cache", 0700); }, nullptr},
        {"a .cache others may read", [](auto& home) { makeFolder(home, 0755); makeFolder(home / ".cache", 0755); }, nullptr},
        {"a .cache others may write in",
         [](auto& home) { makeFolder(home, 0755); makeFolder(home / ".cache", 0777); }, "may be written by other users"},
        {"a .cache its group may write in",
         [](auto& home) { makeFolder(home, 0755); makeFolder(home / ".cache", 0770); }, "may be written by other users"},
        {"a .cache that is a symbolic link",
         [&](auto& home) { makeFolder(home, 0755); std::filesystem::create_directory_symlink(elsewhere, home / ".cache"); },
         "is a symbolic link"},
        {"a home others may write in", [](auto& home) { makeFolder(home, 0777); }, "may be written by other users"},
        {"a home that is a symbolic link",
         [](auto& home) {
             makeFolder(home.parent_path() / "real", 0755);
             std::filesystem::create_directory_symlink(home.parent_path() / "real", home);
         },
         "is a symbolic link"},
        {"a home that is a file", [](auto& home) { std::ofstream(home) << "x"; }, "is not a folder"},
    });
}

// The same for folders of another user, which only root can make here.
TEST_F(URLHandoffTest, TheFallbackFolderIsRefusedInAnotherUsersFolders)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's folders needs root";
    checkFallbackCases(m_folder, {
        {"another user's .cache, open to all",
         [](auto& home) { makeFolder(home, 0755); makeFolder(home / ".cache", 0777, kOtherUser); }, "belongs to another user"},
        {"another user's .cache, closed to others",
         [](auto& home) { makeFolder(home, 0755); makeFolder(home / ".cache", 0755, kOtherUser); }, "belongs to another user"},
        {"another user's home", [](auto& home) { makeFolder(home, 0755, kOtherUser); }, "belongs to another user"},
        // Root's and sticky, as /tmp: others cannot touch what is in it.
        {"root's sticky .cache, open to all",
         [](auto& home) { makeFolder(home, 0755); makeFolder(home / ".cache", 01777, 0); }, nullptr},
        {"root's .cache, open to all but not sticky",
         [](auto& home) { makeFolder(home, 0755); makeFolder(home / ".cache", 0777, 0); }, "may be written by other users"},
    });
}
