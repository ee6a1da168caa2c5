#pragma once
// Reads the script bundle: the text to evaluate, or why there is none.
//
// Guarantees: a bundle is answered only when it exists, is at most
// kMaxBundleBytes, holds more than white space and is well-formed UTF-8.
// Otherwise the answer is a one-line reason that names the file, such as
// "main.jsbundle is empty". Nothing is evaluated here.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace scripthost {

inline constexpr std::uintmax_t kMaxBundleBytes = 256u << 20; // far above any real bundle

struct Bundle {
    std::string source;
    std::string name; // the file name, for reports and stacks
};

struct BundleError {
    std::string why;
};

// The bundle at `url`, or the reason it cannot be run; no url: there is no bundle.
std::variant<Bundle, BundleError> readBundle(const std::optional<std::filesystem::path>& url);

} // namespace scripthost
