// The 16- and 32-byte paths through UTF-8.
#include "convert/utf8_blocks.h"

#ifdef TEVRIN_CONVERT_AVX2
#include <immintrin.h>
#endif

namespace convert::utf8 {

// A continuation byte is good after its lead; the lead is good when the byte after it is,
// which is the first mask moved down by one byte. Blocks start at a character, so a block's
// first byte is never the continuation of a lead that the block before let through.
#ifdef TEVRIN_CONVERT_SSE2
bool Sse2Blocks(const Tables &tables, const std::uint8_t *in, std::size_t &i, std::size_t size, std::uint8_t *&o)
{
    const auto set = [](int value) { return _mm_set1_epi8(static_cast<char>(value)); };
    const auto within = [](__m128i v, __m128i low, __m128i span) {
        return _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(v, low), span), span);
    };
    const __m128i low = set(tables.linear.low);
    const __m128i span = set(tables.linear.high - tables.linear.low);
    const __m128i delta = set(tables.linear.delta);
    const __m128i lead2 = set(0xC2);
    const __m128i lead3 = set(0xC3);
    const __m128i low2 = set(tables.latin[0].low);
    const __m128i span2 = set(tables.latin[0].high - tables.latin[0].low);
    const __m128i low3 = set(tables.latin[1].low);
    const __m128i span3 = set(tables.latin[1].high - tables.latin[1].low);
    while (size - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i - 1));
        // No shortcut for blocks of ASCII alone: in prose with accents its branch
        // mispredicts more often than the rest of the block costs.
        const __m128i ascii = within(v, low, span);
        const __m128i second = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(before, lead2), within(v, low2, span2)),
                                            _mm_and_si128(_mm_cmpeq_epi8(before, lead3), within(v, low3, span3)));
        const __m128i first = _mm_srli_si128(second, 1); // a lead in the last lane waits
        const __m128i shifted = _mm_or_si128(ascii, second);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_add_epi8(v, _mm_and_si128(shifted, delta)));
        const auto good = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(shifted, first)));
        if (const std::size_t stop = PatchBlock(tables, in + i, size - i, o, good | 0xFFFF0000u, 16); stop < 16) {
            o += stop;
            i += stop;
            if (!ConvertPlain(tables, in, i, size, o))
                return true;
            continue;
        }
        i += 16;
        o += 16;
    }
    return false;
}
#endif

#ifdef TEVRIN_CONVERT_AVX2
namespace {

__attribute__((target("avx2"))) inline __m256i Set32(int value)
{
    return _mm256_set1_epi8(static_cast<char>(value));
}

__attribute__((target("avx2"))) inline __m256i Within(__m256i v, __m256i low, __m256i span)
{
    return _mm256_cmpeq_epi8(_mm256_max_epu8(_mm256_sub_epi8(v, low), span), span);
}

} // namespace

__attribute__((target("avx2"))) bool Avx2Blocks(const Tables &tables, const std::uint8_t *in, std::size_t &i,
                                                std::size_t size, std::uint8_t *&o)
{
    const __m256i low = Set32(tables.linear.low);
    const __m256i span = Set32(tables.linear.high - tables.linear.low);
    const __m256i delta = Set32(tables.linear.delta);
    const __m256i lead2 = Set32(0xC2);
    const __m256i lead3 = Set32(0xC3);
    const __m256i low2 = Set32(tables.latin[0].low);
    const __m256i span2 = Set32(tables.latin[0].high - tables.latin[0].low);
    const __m256i low3 = Set32(tables.latin[1].low);
    const __m256i span3 = Set32(tables.latin[1].high - tables.latin[1].low);
    while (size - i >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i - 1));
        const __m256i ascii = Within(v, low, span);
        const __m256i second =
            _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(before, lead2), Within(v, low2, span2)),
                            _mm256_and_si256(_mm256_cmpeq_epi8(before, lead3), Within(v, low3, span3)));
        // Down by one byte across the two halves: the upper half's first byte comes down.
        const __m256i first = _mm256_alignr_epi8(_mm256_permute2x128_si256(second, second, 0x81), second, 1);
        const __m256i shifted = _mm256_or_si256(ascii, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm256_add_epi8(v, _mm256_and_si256(shifted, delta)));
        const auto good = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(shifted, first)));
        if (const std::size_t stop = PatchBlock(tables, in + i, size - i, o, good, 32); stop < 32) {
            o += stop;
            i += stop;
            if (!ConvertPlain(tables, in, i, size, o))
                return true;
            continue;
        }
        i += 32;
        o += 32;
    }
    return false;
}
#endif

} // namespace convert::utf8
