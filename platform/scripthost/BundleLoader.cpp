#include "BundleLoader.h"

#include <fstream>
#include <iterator>

#include "JSUtil.h"

namespace scripthost {

std::variant<Bundle, BundleError> readBundle(const std::optional<std::filesystem::path>& url)
{
    if (!url)
        return BundleError{"there is no main.jsbundle in the application bundle"};
    const auto& path = *url;
    const std::string name = path.filename().string();
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return BundleError{"cannot read " + path.string() + ": " + ec.message()};
    if (size > kMaxBundleBytes)
        return BundleError{name + " is larger than " + std::to_string(kMaxBundleBytes >> 20) + " MB"};

    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return BundleError{"cannot read " + path.string()};
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos)
        return BundleError{name + " is empty"};
    std::size_t bad = 0;
    if (!isValidUtf8(bytes, &bad))
        return BundleError{name + " is not valid UTF-8 (first bad byte at offset " + std::to_string(bad) + ")"};
    return Bundle{std::move(bytes), name};
}

} // namespace scripthost
