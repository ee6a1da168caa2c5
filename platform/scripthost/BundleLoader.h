#pragma once
// Reads the script bundle: the text to evaluate, or why there is none.
//
// Guarantees: a bundle is answered only when it exists, is at most
// kMaxBundleBytes, holds more than white space and is well-formed UTF-8.
// Otherwise the answer is a one-line reason that names the file, such as
// "main.jsbundle is empty". Nothing is evaluated here.
// The file is read and decoded kReadChunk bytes at a time, asking `cancelled`
// before each: a host that stops or reloads in the middle of a large bundle
// waits for one chunk, not for the whole file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace scripthost {

inline constexpr std::uintmax_t kMaxBundleBytes = 256u << 20; // far above any real bundle
inline constexpr std::size_t kReadChunk = 1u << 20;

struct Bundle {
    std::u16string source; // decoded once, as the engine takes it
    std::string name;      // the file name, for reports and stacks
};

struct BundleError {
    std::string why;
    bool cancelled = false; // `cancelled` said so; nothing to report
};

// The bundle at `url`, or the reason it cannot be run; no url: there is no
// bundle. `cancelled` (null: never) is asked before each chunk.
std::variant<Bundle, BundleError> readBundle(const std::optional<std::filesystem::path>& url,
                                             const std::function<bool()>& cancelled = nullptr);

} // namespace scripthost
