#pragma once
// UTF-8 to UTF-16, the host's one decoder: whole (a native string for the
// engine) or piece by piece (a bundle read a chunk at a time).
//
// Guarantees:
// - Overlong forms, surrogates, values past U+10FFFF, stray continuation
//   bytes and a sequence the input ends inside are malformed: `feed` answers
//   false with the offset of the sequence's first byte, counted from the
//   start of the first piece.
// - A sequence cut by the end of a piece that is not the last is kept and
//   finished by the next piece.
// - `Out` is any container of 16-bit units with push_back.
#include <cstddef>
#include <cstdint>

namespace scripthost {

template <class Out>
class Utf8Decoder {
public:
    explicit Utf8Decoder(Out& out) : m_out(out) {}

    // False at the first malformed sequence; `badOffset` then holds its offset in the input.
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

    Out& m_out;
    std::uintmax_t m_offset = 0; // of the current piece in the file
    unsigned char m_pending[4] = {}; // a sequence cut by the end of a piece
    std::size_t m_pendingHave = 0;
    std::size_t m_pendingLength = 0;
    std::uintmax_t m_pendingAt = 0;
    bool m_content = false; // more than white space seen
};

} // namespace scripthost
