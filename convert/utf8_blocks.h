// The paths through UTF-8 text 16 or 32 bytes at a time (SSE2, and AVX2 where the processor
// has it, chosen when the program runs), and the character-at-a-time steps they share with
// the stream converter for the characters that convert plainly.
#pragma once

#include "convert/conversion_tables.h"
#include "convert/utf8.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#define TEVRIN_CONVERT_AVX2 1
#endif

namespace convert::utf8 {

// Converts the character at i when it is a whole sequence of two or three bytes that
// converts plainly (held by the code page, with a converted form), as most are.
inline bool ConvertPlain(const Tables &tables, const std::uint8_t *in, std::size_t &i, std::size_t size,
                         std::uint8_t *&o)
{
    const auto [length, character] = TwoOrThreeBytes(in + i, size - i);
    if (length == 0)
        return false;
    const Utf8Form &form = tables.plainForm(static_cast<char16_t>(character));
    if (form.length == 0)
        return false;
    std::memcpy(o, form.bytes.data(), 3);
    o += form.length;
    i += length;
    return true;
}

// In a block already stored shifted, where good has a bit for each byte converted right:
// writes in their places the characters whose form is as long as they are (curly quotes,
// the euro sign...), so that the block goes on without a stop. Gives the offset of the
// first byte still not converted, or the block's size.
inline std::size_t PatchBlock(const Tables &tables, const std::uint8_t *in, std::size_t size, std::uint8_t *o,
                              std::uint32_t good, std::size_t block)
{
    for (;;) {
        const auto at = static_cast<std::size_t>(std::countr_one(good));
        if (at >= block)
            return block;
        const auto [length, character] = TwoOrThreeBytes(in + at, size - at);
        if (length == 0 || at + length > block)
            return at;
        const Utf8Form &form = tables.plainForm(static_cast<char16_t>(character));
        if (form.length != length)
            return at;
        o[at] = form.bytes[0];
        o[at + 1] = form.bytes[1];
        if (length == 3)
            o[at + 2] = form.bytes[2];
        good |= ((1u << length) - 1) << at;
    }
}

// Converts the blocks from i (at least 1) on and moves i and o past them: the bytes that
// convert by the delta (ASCII, and the second bytes of Latin-1 after their leads C2 and C3),
// and the characters between that convert plainly. True when they stop at a character that
// needs more care, false when fewer bytes than a block are left.
#ifdef TEVRIN_CONVERT_SSE2
bool Sse2Blocks(const Tables &tables, const std::uint8_t *in, std::size_t &i, std::size_t size, std::uint8_t *&o);
#endif
#ifdef TEVRIN_CONVERT_AVX2
// Only where the processor has AVX2.
bool Avx2Blocks(const Tables &tables, const std::uint8_t *in, std::size_t &i, std::size_t size, std::uint8_t *&o);
#endif

} // namespace convert::utf8
