/*
 * Converts UTF-16 units to UTF-8 in one forward pass and adds up the extra bytes JSON escaping
 * would need. Units that need neither encoding nor escaping are narrowed eight at a time with
 * SSE2; others go through scalar branches, after which the fast path is tried again. Escapes are
 * only counted: the bytes written are the raw characters.
 */
#include "ScriptStringUtf8.h"

#include <emmintrin.h>

namespace scripthost {

namespace {

// Whether none of 8 units needs more than copying: ASCII, not a control
// character, not a quote or a backslash.
bool plain8(const JSChar* p)
{
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(a, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
    // This compare is signed, so units from 0x8000 up also count as below 0x20; they already fail
    // the ASCII test, so the result is the same.
    __m128i bad = _mm_or_si128(_mm_cmplt_epi16(a, _mm_set1_epi16(0x20)),
                               _mm_or_si128(_mm_cmpeq_epi16(a, _mm_set1_epi16('"')),
                                            _mm_cmpeq_epi16(a, _mm_set1_epi16('\\'))));
    return _mm_movemask_epi8(_mm_andnot_si128(bad, ascii)) == 0xFFFF;
}

} // namespace

char* writeUtf8(const JSChar* p, std::size_t n, char* o, std::size_t& escapes, bool lossy)
{
    const JSChar* end = p + n;
    // Plain ASCII of 8 units or more, the common case: 8 at a time, the last
    // 8 overlapping what was already written.
    if (n >= 8) {
        const JSChar* q = p;
        char* w = o;
        // The strict bound leaves one to eight units for the closing block. With n = 13, units 0
        // to 7 go here and the block at end - 8 writes bytes 5 to 12, rewriting 5 to 7 unchanged.
        while (q + 8 < end && plain8(q)) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(w),
                             _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), _mm_setzero_si128()));
            q += 8;
            w += 8;
        }
        if (q + 8 >= end && plain8(end - 8)) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + n - 8),
                             _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 8)), _mm_setzero_si128()));
            return o + n;
        }
        p = q; // from the first units that are not plain
        o = w;
    }
    while (p < end) {
        while (p + 8 <= end && plain8(p)) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o),
                             _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()));
            o += 8;
            p += 8;
        }
        if (p == end)
            break;
        char32_t c = *p++;
        if (c < 0x80) {
            if (c < 0x20)
                escapes += c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' ? 1 : 5;
            else if (c == '"' || c == '\\')
                escapes += 1;
            *o++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00); // four bytes in the room of two units
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            if (c >= 0xD800 && c <= 0xDFFF) {
                // The buffer may already be partly written and escapes raised, so neither is
                // meaningful after a null.
                if (!lossy)
                    return nullptr;
                c = 0xFFFD;
            }
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return o;
}

} // namespace scripthost
