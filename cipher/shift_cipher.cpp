// The shift cipher's conversions: one lookup table per direction, and an SSE2 path for
// runs of characters whose code equals their value on both sides of the shift.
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
        return code >= 0 && code <= 255 ? CodeToCharacter(static_cast<std::uint8_t>(code))
                                        : kNoForm;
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
std::size_t ConvertScalar(const char16_t *text, std::size_t begin, std::size_t size,
                          char16_t *out, const ShiftTable &table)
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
// Characters 0x00-0x7F and 0xA0-0xFF are their own codes. Within the two ranges
// [low, low + lowSpan] and [high, high + highSpan] both the character and its shifted
// code are there, so the conversion is plain addition of the shift.
struct LinearRanges {
    __m128i low;
    __m128i lowSpan;
    __m128i high;
    __m128i highSpan;
    __m128i delta;
};

LinearRanges RangesFor(Direction direction)
{
    const bool up = direction == Direction::Encrypt;
    return {
        _mm_set1_epi16(static_cast<short>(up ? 0x00 : Shift)),
        _mm_set1_epi16(0x7F - Shift),
        _mm_set1_epi16(static_cast<short>(up ? 0xA0 : 0xA0 + Shift)),
        _mm_set1_epi16(0x5F - Shift),
        _mm_set1_epi16(static_cast<short>(up ? Shift : -Shift)),
    };
}

// A 16-bit movemask (two bits per unit) of the units outside both linear ranges.
inline unsigned OutsideLinear(__m128i units, const LinearRanges &ranges)
{
    const __m128i zero = _mm_setzero_si128();
    // x - start <= span (unsigned) exactly when the saturating difference is zero.
    const __m128i inLow = _mm_cmpeq_epi16(
        _mm_subs_epu16(_mm_sub_epi16(units, ranges.low), ranges.lowSpan), zero);
    const __m128i inHigh = _mm_cmpeq_epi16(
        _mm_subs_epu16(_mm_sub_epi16(units, ranges.high), ranges.highSpan), zero);
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(inLow, inHigh))) & 0xFFFFu;
}

// Looks up the units whose bits are set in outside (ascending), after the block was
// stored shifted. Gives the index of a unit without a form, or size when none.
inline std::size_t PatchBlock(const char16_t *text, std::size_t base, unsigned outside,
                              char16_t *out, const ShiftTable &table, std::size_t size)
{
    while (outside != 0) {
        const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(outside)) / 2;
        const char16_t converted = table[text[i]];
        if (converted == kNoForm)
            return i;
        out[i] = converted;
        outside &= outside - 1;
        outside &= outside - 1;
    }
    return size;
}

std::size_t ConvertUnits(const char16_t *text, std::size_t size, char16_t *out,
                         Direction direction)
{
    const ShiftTable &table = TableFor(direction);
    const LinearRanges ranges = RangesFor(direction);
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_add_epi16(a, ranges.delta));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8),
                         _mm_add_epi16(b, ranges.delta));
        const unsigned outside = OutsideLinear(a, ranges) | (OutsideLinear(b, ranges) << 16);
        if (outside != 0) {
            if (const std::size_t bad = PatchBlock(text, i, outside, out, table, size);
                bad != size)
                return bad;
        }
    }
    return ConvertScalar(text, i, size, out, table);
}
#else
std::size_t ConvertUnits(const char16_t *text, std::size_t size, char16_t *out,
                         Direction direction)
{
    return ConvertScalar(text, 0, size, out, TableFor(direction));
}
#endif

ConversionResult Convert(TextView text, Direction direction)
{
    Text result;
    std::size_t failed = text.size();
    // The result is sized once and written unit by unit, without clearing it first.
    result.resize_and_overwrite(text.size(), [&](char16_t *out, std::size_t size) {
        failed = ConvertUnits(text.data(), size, out, direction);
        return failed == size ? size : 0;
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
