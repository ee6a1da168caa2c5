/*
 * Loads an input into memory under a fixed ceiling and keeps the device and inode it had when
 * opened. Both come from the open descriptor, so the identity compared later is that of what was
 * actually read. An oversized regular file is refused before its buffer is allocated; other inputs
 * are measured as they arrive.
 */
#include "InputFile.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes what was opened, not standard input.
struct Descriptor {
    int fd;
    bool owned;
    ~Descriptor()
    {
        if (owned && fd >= 0)
            ::close(fd);
    }
};

std::string tooLarge(const std::string& path)
{
    return path + ": larger than the " + std::to_string(kMaximumInputBytes >> 20) + " MiB an input may be";
}

} // namespace

std::optional<InputFile> InputFile::read(const std::string& path, std::string& error)
{
    const bool standardInput = path == "-";
    Descriptor in{standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC), !standardInput};
    struct stat status {};
    // Opening a folder read-only can succeed, so its type is tested too.
    if (in.fd < 0 || ::fstat(in.fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    const bool regular = S_ISREG(status.st_mode);
    if (regular && static_cast<std::size_t>(status.st_size) > kMaximumInputBytes) {
        error = tooLarge(path);
        return std::nullopt;
    }

    InputFile file;
    file.m_device = status.st_dev;
    file.m_inode = status.st_ino;
    std::string& text = file.m_text;
    // One byte past the limit tells an input that is too large; a regular
    // file's size is known, so its text is allocated once.
    std::size_t size = 0;
    // The spare byte leaves room for the read that reports the end: a 10-byte file gets 11, so
    // after 10 bytes the next read returns 0 without the buffer growing.
    text.resize(regular ? static_cast<std::size_t>(status.st_size) + 1 : std::size_t(64) << 10);
    for (;;) {
        // A zero-length read would return 0 and pass for the end, so a full buffer must grow
        // first.
        if (size == text.size())
            text.resize(std::min(text.size() * 2, kMaximumInputBytes + 1));
        ssize_t got = ::read(in.fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = path + ": cannot be read";
            return std::nullopt;
        }
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
        if (size > kMaximumInputBytes) {
            error = tooLarge(path);
            return std::nullopt;
        }
    }
    text.resize(size);
    return file;
}

bool InputFile::isAt(const std::string& path) const
{
    struct stat status {};
    // stat follows symbolic links; a path that does not exist matches nothing.
    return ::stat(path.c_str(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode;
}
