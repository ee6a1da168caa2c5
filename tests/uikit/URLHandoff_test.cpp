#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "URLHandoff.h"

using namespace std::chrono_literals;

namespace {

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

    // Sends raw bytes as another invocation would; answers the reply.
    std::string sendRaw(const std::string& bytes)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, m_socket.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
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

    std::filesystem::path m_folder;
    std::filesystem::path m_socket;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_received;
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
    auto first = URLHandoff::claim(m_socket, {}, recorder());
    ASSERT_EQ(first.outcome, URLHandoff::Outcome::Listening) << first.report;
    struct stat st;
    ASSERT_EQ(lstat(m_socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto second = URLHandoff::claim(m_socket, urls({"brivana://one", "https://two.test/x?y=1"}), nullptr);
    EXPECT_EQ(second.outcome, URLHandoff::Outcome::HandedOver);
    EXPECT_EQ(second.server, nullptr);
    EXPECT_NE(second.report.find("accepted 2 dropped 0"), std::string::npos) << second.report;
    EXPECT_EQ(waitForURLs(2), (std::vector<std::string>{"brivana://one", "https://two.test/x?y=1"}));
}

TEST_F(URLHandoffTest, MalformedInputIsDroppedAndReported)
{
    auto first = URLHandoff::claim(m_socket, {}, recorder());
    ASSERT_EQ(first.outcome, URLHandoff::Outcome::Listening);
    std::string overlong = "x:" + std::string(20000, 'a');
    auto reply = sendRaw("not a url\n" + overlong + "\nbrivana://fine\n\x01\x02\n");
    EXPECT_EQ(reply, "accepted 1 dropped 3\n");
    EXPECT_EQ(waitForURLs(1), std::vector<std::string>{"brivana://fine"});
}

TEST_F(URLHandoffTest, AnOversizedHandOverIsCutAtTheLimit)
{
    auto first = URLHandoff::claim(m_socket, {}, recorder());
    ASSERT_EQ(first.outcome, URLHandoff::Outcome::Listening);
    std::string many;
    while (many.size() <= URLHandoff::kMaxMessageBytes)
        many += "brivana://" + std::string(100, 'p') + "\n";
    auto reply = sendRaw(many);
    // Whatever came before the limit is taken; the server stays up.
    EXPECT_EQ(reply.rfind("accepted ", 0), 0u) << reply;
    auto after = URLHandoff::claim(m_socket, urls({"brivana://after"}), nullptr);
    EXPECT_EQ(after.outcome, URLHandoff::Outcome::HandedOver);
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
    auto claim = URLHandoff::claim(m_socket, {}, recorder());
    EXPECT_EQ(claim.outcome, URLHandoff::Outcome::Listening) << claim.report;
}

TEST_F(URLHandoffTest, AFileInTheSocketsPlaceIsLeftAlone)
{
    std::ofstream(m_socket) << "not a socket";
    auto claim = URLHandoff::claim(m_socket, {}, recorder());
    EXPECT_EQ(claim.outcome, URLHandoff::Outcome::Unavailable);
    EXPECT_TRUE(std::filesystem::is_regular_file(m_socket));
}

TEST_F(URLHandoffTest, TheSocketGoesWithItsServer)
{
    {
        auto claim = URLHandoff::claim(m_socket, {}, recorder());
        ASSERT_EQ(claim.outcome, URLHandoff::Outcome::Listening);
    }
    EXPECT_FALSE(std::filesystem::exists(m_socket));
}

TEST_F(URLHandoffTest, RuntimeFolderIsXdgWhenPrivateElseAPrivateFallback)
{
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string restore = saved ? saved : "";
    std::string error;

    setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    EXPECT_EQ(URLHandoff::runtimeFolder(error), m_folder);

    // A folder others may enter, or a relative path, is not used.
    chmod(m_folder.c_str(), 0755);
    for (const char* value : {m_folder.c_str(), "relative/dir"}) {
        setenv("XDG_RUNTIME_DIR", value, 1);
        auto folder = URLHandoff::runtimeFolder(error);
        ASSERT_TRUE(folder) << error;
        EXPECT_EQ(*folder, "/tmp/runtime-" + std::to_string(geteuid()));
        struct stat st;
        ASSERT_EQ(lstat(folder->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    chmod(m_folder.c_str(), 0700);

    if (saved)
        setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}
