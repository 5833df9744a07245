// Counting and comparing the exact text's units in bulk, several at a time where that is
// safe: surrogate pairs and common ends.
#include "text_view/document/text_counts.h"

#include <QChar>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace exact_text {

namespace {

#if defined(__SSE2__)
// Where the first run of 16 units from `i` on that holds a surrogate begins, or the last
// such run before `to` (16 at a time, as the text was just written: in the cache).
std::size_t SkipNoSurrogates(const char16_t *data, std::size_t i, std::size_t to)
{
    const __m128i top = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    for (; i + 16 <= to; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 8));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(a, top), surrogate),
                                          _mm_cmpeq_epi16(_mm_and_si128(b, top), surrogate));
        if (_mm_movemask_epi8(hits) != 0)
            break;
    }
    return i;
}
#endif

// Whether none of four units read as one number is a surrogate: a unit is one when its
// top five bits are 11011, that is when that lane of (x & F800...) ^ D800... is zero.
bool NoSurrogateIn(std::uint64_t four)
{
    const std::uint64_t z = (four & 0xF800F800F800F800ull) ^ 0xD800D800D800D800ull;
    return ((z - 0x0001000100010001ull) & ~z & 0x8000800080008000ull) == 0;
}

// Surrogate pairs whose first unit is in [from, to) of one piece; `next` is the unit after
// the piece (0 at the text's end).
std::size_t PairsIn(std::u16string_view piece, std::size_t from, std::size_t to, char16_t next)
{
    std::size_t pairs = 0;
    std::size_t i = from;
    while (i < to) {
#if defined(__SSE2__)
        if (const std::size_t clear = SkipNoSurrogates(piece.data(), i, to); clear != i) {
            i = clear;
            continue;
        }
#endif
        if (i + 4 <= to) {
            std::uint64_t four;
            std::memcpy(&four, piece.data() + i, sizeof four);
            if (NoSurrogateIn(four)) {
                i += 4;
                continue;
            }
        }
        const char16_t after = i + 1 < piece.size() ? piece[i + 1] : next;
        pairs += QChar::isHighSurrogate(piece[i]) && QChar::isLowSurrogate(after) ? 1U : 0U;
        ++i;
    }
    return pairs;
}

} // namespace

std::size_t surrogatePairs(TextRef text, std::size_t from, std::size_t to)
{
    to = std::min(to, text.size());
    if (from >= to)
        return 0;
    std::size_t pairs = 0;
    std::size_t at = from;
    text.forEachPiece(from, to - from, [&](std::u16string_view piece) {
        at += piece.size();
        pairs += PairsIn(piece, 0, piece.size(), at < text.size() ? text[at] : u'\0');
    });
    return pairs;
}

std::size_t codePoints(TextRef text)
{
    return text.size() - surrogatePairs(text, 0, text.size());
}

namespace {

std::size_t PiecePrefix(std::u16string_view a, std::u16string_view b)
{
    const std::size_t limit = std::min(a.size(), b.size());
    constexpr std::size_t Chunk = 256;
    std::size_t i = 0;
    while (i + Chunk <= limit && std::memcmp(a.data() + i, b.data() + i, Chunk * sizeof(char16_t)) == 0)
        i += Chunk;
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

std::size_t PieceSuffix(std::u16string_view a, std::u16string_view b, std::size_t limit)
{
    limit = std::min({limit, a.size(), b.size()});
    constexpr std::size_t Chunk = 256;
    std::size_t n = 0;
    while (n + Chunk <= limit
           && std::memcmp(a.data() + a.size() - n - Chunk, b.data() + b.size() - n - Chunk, Chunk * sizeof(char16_t))
                  == 0)
        n += Chunk;
    while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

} // namespace

std::size_t commonPrefix(TextRef a, std::u16string_view b)
{
    std::size_t common = 0;
    a.forEachPiece(0, b.size(), [&](std::u16string_view piece) {
        const std::size_t run = PiecePrefix(piece, b.substr(common));
        common += run;
        return run == piece.size();
    });
    return common;
}

std::size_t commonSuffix(TextRef a, std::u16string_view b, std::size_t limit)
{
    limit = std::min({limit, a.size(), b.size()});
    std::size_t common = 0;
    a.forEachPieceBackward(a.size() - limit, limit, [&](std::u16string_view piece) {
        const std::size_t run = PieceSuffix(piece, b.substr(0, b.size() - common), piece.size());
        common += run;
        return run == piece.size();
    });
    return common;
}

} // namespace exact_text
