#include "BundleLoader.h"

#include <cstdio>
#include <memory>

namespace scripthost {

namespace {

// Decodes UTF-8 piece by piece into UTF-16; a sequence cut by the end of a
// piece is kept for the next.
class Utf8Decoder {
public:
    explicit Utf8Decoder(std::u16string& out) : m_out(out) {}

    // False at the first malformed sequence; `badOffset` then holds its offset in the file.
    bool feed(const unsigned char* s, std::size_t n, bool last, std::uintmax_t& badOffset)
    {
        std::size_t i = 0;
        // Finish a sequence the previous piece cut.
        if (m_pendingLength) {
            while (i < n && m_pendingHave < m_pendingLength)
                m_pending[m_pendingHave++] = s[i++];
            if (m_pendingHave < m_pendingLength) {
                m_offset += n;
                if (!last)
                    return true;
                badOffset = m_pendingAt;
                return false;
            }
            std::size_t length = 0;
            bool good = decodeOne(m_pending, m_pendingHave, length);
            m_pendingLength = m_pendingHave = 0;
            if (!good) {
                badOffset = m_pendingAt;
                return false;
            }
        }
        while (i < n) {
            // Runs of ASCII, the bulk of any bundle.
            while (i < n && s[i] < 0x80) {
                if (!m_content && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n')
                    m_content = true;
                m_out.push_back(static_cast<char16_t>(s[i++]));
            }
            if (i == n)
                break;
            std::size_t need = sequenceLength(s[i]);
            if (need && i + need > n && !last) {
                m_pendingAt = m_offset + i;
                m_pendingLength = need;
                while (i < n)
                    m_pending[m_pendingHave++] = s[i++];
                break;
            }
            std::size_t length = 0;
            if (!decodeOne(s + i, n - i, length)) {
                badOffset = m_offset + i;
                return false;
            }
            i += length;
        }
        m_offset += n;
        return true;
    }
    bool hasContent() const { return m_content; }

private:
    static std::size_t sequenceLength(unsigned char b)
    {
        if ((b & 0xE0) == 0xC0)
            return 2;
        if ((b & 0xF0) == 0xE0)
            return 3;
        if ((b & 0xF8) == 0xF0)
            return 4;
        return 0;
    }
    // One non-ASCII sequence at `s`; false when malformed.
    bool decodeOne(const unsigned char* s, std::size_t n, std::size_t& length)
    {
        length = sequenceLength(s[0]);
        if (!length || length > n)
            return false;
        char32_t cp = s[0] & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed.
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        m_content = true;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            m_out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            m_out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            m_out.push_back(static_cast<char16_t>(cp));
        }
        return true;
    }

    std::u16string& m_out;
    std::uintmax_t m_offset = 0; // of the current piece in the file
    unsigned char m_pending[4] = {}; // a sequence cut by the end of a piece
    std::size_t m_pendingHave = 0;
    std::size_t m_pendingLength = 0;
    std::uintmax_t m_pendingAt = 0;
    bool m_content = false; // more than white space seen
};

} // namespace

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
    bundle.source.reserve(static_cast<std::size_t>(size));
    Utf8Decoder decoder(bundle.source);
    std::string chunk(kReadChunk, '\0');
    std::uintmax_t badOffset = 0;
    std::uintmax_t total = 0;
    for (;;) {
        if (cancelled && cancelled())
            return BundleError{"the load of " + name + " was cancelled", true};
        std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (got < chunk.size() && std::ferror(file.get()))
            return BundleError{"cannot read " + path.string()};
        bool last = got < chunk.size();
        // A file that grows while it is read is held to the same bound.
        if ((total += got) > kMaxBundleBytes)
            return BundleError{name + " is larger than " + std::to_string(kMaxBundleBytes >> 20) + " MB"};
        if (!decoder.feed(reinterpret_cast<const unsigned char*>(chunk.data()), got, last, badOffset))
            return BundleError{name + " is not valid UTF-8 (first bad byte at offset " + std::to_string(badOffset) + ")"};
        if (last)
            break;
    }
    if (!decoder.hasContent())
        return BundleError{name + " is empty"};
    return bundle;
}

} // namespace scripthost
