// UTF-8 as the filter reads it: which bytes start a character, how long a sequence is,
// and what it decodes to.
#pragma once

#include "convert/stream_converter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The 16-byte paths, wherever the processor has SSE2 (every x86-64 one). Defined here, before
// any code that tests for it, so that every file that includes this header gets them.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TEVRIN_CONVERT_SSE2 1
#endif

namespace convert::utf8 {

// The number of characters that start in the bytes (those that are no UTF-8 continuation
// byte) and the number of line feeds.
struct Tally {
    std::uint64_t starts = 0;
    std::uint64_t lineFeeds = 0;
};

inline bool StartsCharacter(std::uint8_t byte)
{
    return (byte & 0xC0) != 0x80;
}

// The same count a byte at a time: the reference for the 16-byte path.
inline Tally CountScalar(const std::uint8_t *bytes, std::size_t size)
{
    Tally tally;
    for (std::size_t i = 0; i < size; ++i) {
        tally.starts += StartsCharacter(bytes[i]) ? 1U : 0U;
        tally.lineFeeds += bytes[i] == '\n' ? 1U : 0U;
    }
    return tally;
}

inline Tally Count(const std::uint8_t *bytes, std::size_t size)
{
    Tally tally;
    std::size_t i = 0;
#ifdef TEVRIN_CONVERT_SSE2
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i belowStarts = _mm_set1_epi8(static_cast<char>(0xBF)); // signed: -65
    const __m128i zero = _mm_setzero_si128();
    while (size - i >= 16) {
        // Byte counters go down by one per hit; 255 rounds at most before they are summed.
        __m128i starts = zero;
        __m128i feeds = zero;
        const std::size_t rounds = std::min<std::size_t>((size - i) / 16, 255);
        for (std::size_t r = 0; r < rounds; ++r, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
            starts = _mm_add_epi8(starts, _mm_cmpgt_epi8(v, belowStarts));
            feeds = _mm_add_epi8(feeds, _mm_cmpeq_epi8(v, lineFeed));
        }
        const auto sum = [&](__m128i negated) {
            const __m128i totals = _mm_sad_epu8(_mm_sub_epi8(zero, negated), zero);
            return static_cast<std::uint64_t>(_mm_cvtsi128_si32(totals))
                   + static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(totals, 8)));
        };
        tally.starts += sum(starts);
        tally.lineFeeds += sum(feeds);
    }
#endif
    const Tally rest = CountScalar(bytes + i, size - i);
    tally.starts += rest.starts;
    tally.lineFeeds += rest.lineFeeds;
    return tally;
}

// The place after the bytes, from the place before them. In UTF-8 a character starts at
// each byte that is no continuation byte; in the code page every byte is a character.
inline Place Advance(Place place, const std::uint8_t *bytes, std::size_t size, Encoding encoding = Encoding::Utf8)
{
    Tally tally = Count(bytes, size);
    if (encoding == Encoding::CodePage)
        tally.starts = size;
    place.byte += size;
    place.character += tally.starts;
    if (tally.lineFeeds == 0) {
        place.column += tally.starts;
        return place;
    }
    place.line += tally.lineFeeds;
    const std::uint8_t *end = bytes + size;
    const std::uint8_t *lastFeed = end - 1;
    while (*lastFeed != '\n')
        --lastFeed;
    const auto after = static_cast<std::size_t>(end - lastFeed - 1);
    place.column = 1 + (encoding == Encoding::CodePage ? after : Count(lastFeed + 1, after).starts);
    return place;
}

// The length of the UTF-8 sequence that a lead byte starts, or 0 for a byte that starts none.
inline int SequenceLength(std::uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2)
        return 0; // continuation bytes, and the overlong leads C0 and C1
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF5)
        return 4;
    return 0;
}

// Whether the byte can follow the ones before it in a sequence that began with lead: the
// second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
inline bool Continues(std::uint8_t lead, int index, std::uint8_t byte)
{
    if (index == 1) {
        switch (lead) {
        case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
        case 0xED: return byte >= 0x80 && byte <= 0x9F;
        case 0xF0: return byte >= 0x90 && byte <= 0xBF;
        case 0xF4: return byte >= 0x80 && byte <= 0x8F;
        default: break;
        }
    }
    return (byte & 0xC0) == 0x80;
}

struct Sequence {
    std::size_t length = 0; // 0 when the bytes start no whole sequence of two or three
    char32_t character = 0;
};

// A whole, valid sequence of two or three bytes at the start of the bytes, if there is one.
inline Sequence TwoOrThreeBytes(const std::uint8_t *bytes, std::size_t size)
{
    const std::uint8_t lead = bytes[0];
    if (lead >= 0xC2 && lead < 0xE0) {
        if (size >= 2 && (bytes[1] & 0xC0) == 0x80)
            return {2, static_cast<char32_t>((lead & 0x1F) << 6 | (bytes[1] & 0x3F))};
    } else if ((lead & 0xF0) == 0xE0) {
        if (size >= 3 && (bytes[1] & 0xC0) == 0x80 && (bytes[2] & 0xC0) == 0x80 && (lead != 0xE0 || bytes[1] >= 0xA0)
            && (lead != 0xED || bytes[1] < 0xA0))
            return {3, static_cast<char32_t>((lead & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F))};
    }
    return {};
}

inline char32_t Decode(const std::uint8_t *bytes, int length)
{
    switch (length) {
    case 2: return static_cast<char32_t>((bytes[0] & 0x1F) << 6 | (bytes[1] & 0x3F));
    case 3: return static_cast<char32_t>((bytes[0] & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F));
    default:
        return static_cast<char32_t>((bytes[0] & 0x07) << 18 | (bytes[1] & 0x3F) << 12 | (bytes[2] & 0x3F) << 6
                                     | (bytes[3] & 0x3F));
    }
}

} // namespace convert::utf8
