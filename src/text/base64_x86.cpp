#include "text/base64_x86.h"

#ifdef HARK_BASE64_X86

#include <immintrin.h>

#include <array>

namespace hark::base64_x86 {

namespace {

// For each set of "/" among 8 characters (bit k: character k), the shuffle
// that spreads the 8 characters out with a gap before each "/", the gaps
// marked 0x80 (a shuffle writes 0 there, and the gap becomes "\"), and the
// number of bytes that count.
struct EscapeTable {
    alignas(16) std::array<std::array<unsigned char, 16>, 256> shuffle;
    std::array<unsigned char, 256> length;
};

constexpr EscapeTable makeEscapeTable() {
    EscapeTable table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::array<unsigned char, 16>& shuffle = table.shuffle[mask];
        for (unsigned char& slot : shuffle) slot = 0x80;
        unsigned j = 0;
        for (unsigned k = 0; k < 8; ++k) {
            if (mask >> k & 1) ++j;  // the gap for "\"
            shuffle[j++] = static_cast<unsigned char>(k);
        }
        table.length[mask] = static_cast<unsigned char>(j);
    }
    return table;
}

constexpr EscapeTable kEscape = makeEscapeTable();

// 12 bytes (the low three quarters of `in`) to 16 six-bit indices, one a byte.
__attribute__((target("ssse3"))) inline __m128i indices(__m128i in) {
    in = _mm_shuffle_epi8(in, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    const __m128i high = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i low = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    return _mm_or_si128(high, low);
}

// Indices to characters: each range of the alphabet is an offset added to
// the index, the offset picked by a shuffle.
__attribute__((target("ssse3"))) inline __m128i characters(__m128i indices) {
    // 0..25 -> 13, 26..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12.
    __m128i range = _mm_subs_epu8(indices, _mm_set1_epi8(51));
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
    range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(_mm_shuffle_epi8(offsets, range), indices);
}

// Stores the low 8 characters of `chars`, a "\" before each one flagged in
// `slashes`; writes 16 bytes, returns the end of those that count.
__attribute__((target("ssse3"))) inline char* storeEscaped8(__m128i chars, unsigned slashes, char* to) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kEscape.shuffle[slashes].data()));
    const __m128i spread = _mm_shuffle_epi8(chars, shuffle);
    const __m128i gaps = _mm_and_si128(_mm_cmpeq_epi8(shuffle, _mm_set1_epi8(static_cast<char>(0x80))),
                                       _mm_set1_epi8('\\'));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(spread, gaps));
    return to + kEscape.length[slashes];
}

__attribute__((target("ssse3"))) inline char* store16(__m128i chars, char* to) {
    const auto slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_set1_epi8('/'))));
    if (slashes == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chars);
        return to + 16;
    }
    to = storeEscaped8(chars, slashes & 0xFF, to);
    return storeEscaped8(_mm_unpackhi_epi64(chars, chars), slashes >> 8, to);
}

__attribute__((target("avx2"))) inline __m256i indices(__m256i in) {
    in = _mm256_shuffle_epi8(in, _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1, 10, 11, 9, 10, 7, 8,
                                                 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    const __m256i high =
        _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    const __m256i low =
        _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(high, low);
}

__attribute__((target("avx2"))) inline __m256i characters(__m256i indices) {
    __m256i range = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i offsets = _mm256_setr_epi8(
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '+' - 62, '/' - 63, 'A', 0, 0, 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), indices);
}

}  // namespace

__attribute__((target("ssse3"))) const unsigned char* encodeSsse3(const unsigned char* from,
                                                                  const unsigned char* end, char*& to) {
    char* out = to;
    // 12 bytes are used of the 16 loaded.
    while (end - from >= 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        out = store16(characters(indices(in)), out);
        from += 12;
    }
    to = out;
    return from;
}

__attribute__((target("avx2"))) const unsigned char* encodeAvx2(const unsigned char* from, const unsigned char* end,
                                                                char*& to) {
    char* out = to;
    // Two groups of 12 bytes, one in each half; the second load ends 28
    // bytes in.
    while (end - from >= 28) {
        const __m256i in = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 12)), 1);
        const __m256i chars = characters(indices(in));
        const auto slashes = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chars, _mm256_set1_epi8('/'))));
        if (slashes == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
            out += 32;
        } else {
            const __m128i low = _mm256_castsi256_si128(chars);
            const __m128i high = _mm256_extracti128_si256(chars, 1);
            out = storeEscaped8(low, slashes & 0xFF, out);
            out = storeEscaped8(_mm_unpackhi_epi64(low, low), slashes >> 8 & 0xFF, out);
            out = storeEscaped8(high, slashes >> 16 & 0xFF, out);
            out = storeEscaped8(_mm_unpackhi_epi64(high, high), slashes >> 24, out);
        }
        from += 24;
    }
    to = out;
    return encodeSsse3(from, end, to);
}

}  // namespace hark::base64_x86

#endif
