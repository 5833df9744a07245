// The shift cipher's conversions: one lookup table per direction, and an SSE2 path for
// the characters whose shifted code is their value plus or minus the shift.
#include "cipher/shift_cipher.h"

#include "cipher/code_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TEVRIN_CIPHER_SSE2 1
#endif

namespace cipher {
namespace {

static_assert(Shift > 0 && Shift < 0x20, "the linear ranges below assume a small shift");

// No character converts to U+FFFF (it is not in the code page), so it marks "no form".
constexpr char16_t kNoForm = 0xFFFF;

// The converted character for each of the 65,536 code units, or kNoForm.
using ShiftTable = std::array<char16_t, std::numeric_limits<char16_t>::max() + 1>;

struct ShiftTables {
    ShiftTable encrypt;
    ShiftTable decrypt;

    ShiftTables()
    {
        // Every unit the code page does not hold has the code of "?".
        const int unheld = CharacterToCode(u'\uFFFF');
        encrypt.fill(Shifted(unheld + Shift));
        decrypt.fill(Shifted(unheld - Shift));
        for (int code = 0; code <= 255; ++code) {
            const char16_t character = CodeToCharacter(static_cast<std::uint8_t>(code));
            assert(character != kNoForm && CharacterToCode(character) == code);
            encrypt[character] = Shifted(code + Shift);
            decrypt[character] = Shifted(code - Shift);
        }
    }

    static char16_t Shifted(int code)
    {
        return code >= 0 && code <= 255 ? CodeToCharacter(static_cast<std::uint8_t>(code)) : kNoForm;
    }
};

// Built at the first conversion; the initialisation of a local static is thread-safe.
const ShiftTable &TableFor(Direction direction)
{
    static const ShiftTables tables;
    return direction == Direction::Encrypt ? tables.encrypt : tables.decrypt;
}

// Converts text into out (text.size() units) and gives the 0-based index of the first
// unit without a converted form, or text.size() when all of them have one.
std::size_t ConvertScalar(const char16_t *text, std::size_t begin, std::size_t size, char16_t *out,
                          const ShiftTable &table)
{
    for (std::size_t i = begin; i < size; ++i) {
        const char16_t converted = table[text[i]];
        if (converted == kNoForm)
            return i;
        out[i] = converted;
    }
    return size;
}

#ifdef TEVRIN_CIPHER_SSE2
// Characters 0x00-0x7F and 0xA0-0xFF are their own codes. Where both a character and
// its shifted code lie in these ranges the conversion is plain addition of the shift:
// encrypting [0, 0x7F - s] and [0xA0, 0xFF - s], decrypting [s, 0x7F] and [0xA0 + s, 0xFF].
// Every other unit ("special": curly quotes, the euro sign, anything past 0xFF, and the
// units without a form) is looked up in the table afterwards.
//
// Specials come at random every few dozen units in ordinary prose, and a mispredicted
// branch per block would cost more than the whole conversion of the block; so a chunk is
// converted in two passes: the first stores every block shifted and notes, without a
// branch, the blocks that hold a special; the second looks up the specials of those.
//
// The test works on bytes. Each unit is moved by a bias (+1 encrypting, 1 - s
// decrypting) so that the ranges of both directions fall on the same bytes,
// [1, 0x80 - s] and [0xA1, 0x100 - s], and
// packed with unsigned saturation, which sends every unit past 0xFF to 0x00 or 0xFF.
// The bytes left out form two arcs of the circle of 256: [0x81 - s, 0xA0] and
// [0x101 - s, 0x100] (that is 0xFF and 0x00 for a shift of 2).
inline __m128i Set16(int value)
{
    return _mm_set1_epi16(static_cast<short>(value));
}

inline __m128i Set8(int value)
{
    return _mm_set1_epi8(static_cast<char>(value));
}

// One bit per unit (bit n for unit n) of the 16 units that are specials, from their
// shifted forms y0, y1 and toBias, the bias less the shift. Moved by s - 1 more after
// packing, the first arc starts at 0x80, the least signed byte, and the second at 0x00.
inline unsigned Specials(__m128i y0, __m128i y1, __m128i toBias)
{
    const __m128i moved =
        _mm_add_epi8(_mm_packus_epi16(_mm_add_epi16(y0, toBias), _mm_add_epi16(y1, toBias)), Set8(Shift - 1));
    const __m128i atEdge = _mm_cmpeq_epi8(_mm_min_epu8(moved, Set8(Shift - 1)), moved);
    const __m128i inGap = _mm_cmpgt_epi8(Set8(-0x80 + 0x20 + Shift), moved);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(atEdge, inGap)));
}

// Keeps the compiler from folding the two additions of a unit (shift, then bias) into
// two separate ones from the loaded unit, which costs a copy each.
inline void KeepInRegister([[maybe_unused]] __m128i &value)
{
#if defined(__GNUC__)
    asm("" : "+x"(value));
#endif
}

inline __m128i Load(const char16_t *units)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
}

constexpr std::size_t kBlock = 32;

// Looks up the specials of the block at begin, already stored shifted. Gives the index
// of the first unit without a form, or npos.
inline std::size_t PatchBlock(const char16_t *text, std::size_t begin, std::uint32_t specials, char16_t *out,
                              const ShiftTable &table)
{
    bool formless = false;
    const auto patch = [&](std::uint32_t lanes) {
        const std::size_t at = begin + static_cast<std::size_t>(std::countr_zero(lanes));
        const char16_t converted = table[text[at]];
        out[at] = converted;
        formless |= converted == kNoForm;
    };
    // Most blocks hold one or two specials: look two up without a branch. With fewer,
    // unit 31 is looked up again, which gives what it already has.
    patch(specials | 0x80000000u);
    specials &= specials - 1;
    patch(specials | 0x80000000u);
    specials &= specials - 1;
    for (; specials != 0; specials &= specials - 1)
        patch(specials);
    if (!formless)
        return Text::npos;
    const std::size_t end = begin + kBlock;
    const std::size_t bad = ConvertScalar(text, begin, end, out, table);
    return bad == end ? Text::npos : bad;
}

// The two passes over chunks of 128 blocks (16 KiB of input and output, still in the
// cache for the second). Blocks are patched in order, so the first unit without a form
// is the one reported.
template <bool Up>
std::size_t ConvertBlocks(const char16_t *text, std::size_t size, char16_t *out, const ShiftTable &table)
{
    constexpr std::size_t kChunk = 128 * kBlock;
    const __m128i delta = Set16(Up ? Shift : -Shift);
    const __m128i toBias = Set16(Up ? 1 - Shift : 1);
    std::array<std::size_t, kChunk / kBlock> marked;
    std::array<std::uint32_t, kChunk / kBlock> masks;
    std::size_t i = 0;
    while (size - i >= kBlock) {
        const std::size_t chunkEnd = i + std::min(kChunk, (size - i) / kBlock * kBlock);
        std::size_t count = 0;
        for (; i < chunkEnd; i += kBlock) {
            __m128i y0 = _mm_add_epi16(Load(text + i), delta);
            __m128i y1 = _mm_add_epi16(Load(text + i + 8), delta);
            __m128i y2 = _mm_add_epi16(Load(text + i + 16), delta);
            __m128i y3 = _mm_add_epi16(Load(text + i + 24), delta);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), y0);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), y1);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 16), y2);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 24), y3);
            KeepInRegister(y0);
            KeepInRegister(y1);
            KeepInRegister(y2);
            KeepInRegister(y3);
            const std::uint32_t specials = Specials(y0, y1, toBias) | Specials(y2, y3, toBias) << 16;
            marked[count] = i;
            masks[count] = specials;
            count += specials != 0 ? 1 : 0;
        }
        for (std::size_t k = 0; k < count; ++k) {
            if (const std::size_t bad = PatchBlock(text, marked[k], masks[k], out, table); bad != Text::npos)
                return bad;
        }
    }
    return ConvertScalar(text, i, size, out, table);
}

std::size_t ConvertUnits(const char16_t *text, std::size_t size, char16_t *out, Direction direction)
{
    const ShiftTable &table = TableFor(direction);
    return direction == Direction::Encrypt ? ConvertBlocks<true>(text, size, out, table)
                                           : ConvertBlocks<false>(text, size, out, table);
}
#else
std::size_t ConvertUnits(const char16_t *text, std::size_t size, char16_t *out, Direction direction)
{
    return ConvertScalar(text, 0, size, out, TableFor(direction));
}
#endif

ConversionResult Convert(TextView text, Direction direction)
{
    Text result;
    std::size_t failed = text.size();
    // The result is sized once and written unit by unit, without clearing it first.
    // The size handed to the operation is not used: libstdc++ 12 passes the grown
    // capacity there (8 to 13 units become 14), which would read past the text.
    result.resize_and_overwrite(text.size(), [&](char16_t *out, std::size_t) {
        failed = ConvertUnits(text.data(), text.size(), out, direction);
        return failed == text.size() ? text.size() : 0;
    });
    if (failed != text.size())
        return std::unexpected(ConversionError{failed + 1, text[failed], direction});
    return result;
}

} // namespace

Text GetLeftChar(TextView Sstring, std::int32_t sCount)
{
    if (sCount <= 0 || Sstring.empty())
        return {};
    const auto count = static_cast<std::size_t>(sCount);
    return Text(1, Sstring[std::min(count, Sstring.size()) - 1]);
}

ConversionResult EncryptText(TextView text)
{
    return Convert(text, Direction::Encrypt);
}

ConversionResult DecryptText(TextView text)
{
    return Convert(text, Direction::Decrypt);
}

std::optional<ConversionError> AppendConverted(TextView text, Direction direction, Text &out)
{
    // Grown with resize(), not resize_and_overwrite(): libstdc++ 12's puts the new units
    // past where they belong once the string holds some.
    const std::size_t old = out.size();
    out.resize(old + text.size());
    const std::size_t failed = ConvertUnits(text.data(), text.size(), out.data() + old, direction);
    if (failed == text.size())
        return std::nullopt;
    out.resize(old);
    return ConversionError{failed + 1, text[failed], direction};
}

std::vector<std::size_t> UnconvertiblePositions(TextView text, Direction direction)
{
    const ShiftTable &table = TableFor(direction);
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (table[text[i]] == kNoForm)
            positions.push_back(i + 1);
    }
    return positions;
}

} // namespace cipher
