/*
 * Reads a script file in chunks into one UTF-16 string, feeding each chunk to a decoder that
 * writes straight into the bundle's source. Each failure returns at once with a reason, and the
 * file handle closes itself on every path.
 */
#include "BundleLoader.h"

#include "Utf8Decoder.h"

#include <cstdio>
#include <memory>

namespace scripthost {

std::variant<Bundle, BundleError> readBundle(const std::optional<std::filesystem::path>& url,
                                             const std::function<bool()>& cancelled)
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

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return BundleError{"cannot read " + path.string()};
    Bundle bundle{{}, name};
    // Enough for the size just measured: UTF-8 of one to three bytes becomes one UTF-16 unit, and
    // four bytes become two.
    bundle.source.reserve(static_cast<std::size_t>(size));
    Utf8Decoder<std::u16string> decoder(bundle.source);
    std::string chunk(kReadChunk, '\0');
    std::uintmax_t badOffset = 0;
    std::uintmax_t total = 0;
    for (;;) {
        if (cancelled && cancelled())
            return BundleError{"the load of " + name + " was cancelled", true};
        std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (got < chunk.size() && std::ferror(file.get()))
            return BundleError{"cannot read " + path.string()};
        // A short read that is not an error is the end. A file of exactly 2 MB takes a third read
        // of 0 bytes, which tells the decoder that no more input follows.
        bool last = got < chunk.size();
        // A file that grows while it is read is held to the same bound.
        if ((total += got) > kMaxBundleBytes)
            return BundleError{name + " is larger than " + std::to_string(kMaxBundleBytes >> 20) + " MB"};
        if (!decoder.feed(reinterpret_cast<const unsigned char*>(chunk.data()), got, last, badOffset))
            return BundleError{name + " is not valid UTF-8 (first bad byte at offset " + std::to_string(badOffset) + ")"};
        if (last)
            break;
    }
    // Asked only after the last chunk, since content may come late in the file.
    if (!decoder.hasContent())
        return BundleError{name + " is empty"};
    return bundle;
}

} // namespace scripthost
