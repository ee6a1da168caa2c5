#pragma once
// An input of the tool, read whole: a file, or standard input for "-".
// Reading is bounded (kMaximumInputBytes), so a device that never ends, or a
// file too large to be a pattern or a trace, ends with one line instead of
// filling memory; what cannot be read (a folder, a read error) says so in
// one line too. The input remembers which file it was, so that an output
// naming the same file, by any path or link, can be refused before the
// input is written over.
#include <cstddef>
#include <optional>
#include <string>

#include <sys/types.h>

inline constexpr std::size_t kMaximumInputBytes = std::size_t(256) << 20; // 256 MiB

class InputFile {
public:
    // The input at `path`, or nothing with a one-line `error` naming it.
    static std::optional<InputFile> read(const std::string& path, std::string& error);

    const std::string& text() const { return m_text; }
    // The text, moved out (this input has none after).
    std::string takeText() { return std::move(m_text); }
    // Whether `path` names this same file (same device and inode): the same
    // path, another path to it, a hard link or a symbolic link.
    bool isAt(const std::string& path) const;

private:
    std::string m_text;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
