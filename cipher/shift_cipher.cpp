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
// Characters 0x00-0x7F and 0xA0-0xFF are their own codes. Where both a character and
// its shifted code lie in these ranges, the conversion is plain addition of the shift:
// encrypting [0, 0x7F - s] and [0xA0, 0xFF - s], decrypting [s, 0x7F] and [0xA0 + s, 0xFF].
// As bytes on a circle the units left out are two arcs, which is what a block tests.
template <bool Up>
struct Linear {
    // Lowest unit of the arc between the two ranges (it is 0x20 + s long).
    static constexpr int gapStart = Up ? 0x80 - Shift : 0x80;
    static constexpr int gapLength = 0x20 + Shift;
    static constexpr int low = Up ? 0x00 : Shift;
    static constexpr int lowSpan = 0x7F - Shift;
    static constexpr int high = Up ? 0xA0 : 0xA0 + Shift;
    static constexpr int highSpan = 0x5F - Shift;
};

inline __m128i Set16(int value)
{
    return _mm_set1_epi16(static_cast<short>(value));
}

inline __m128i Set8(int value)
{
    return _mm_set1_epi8(static_cast<char>(value));
}

// A 16-bit movemask (two bits per unit) of the units outside both linear ranges.
template <bool Up>
inline unsigned OutsideLinear(__m128i units)
{
    using L = Linear<Up>;
    const __m128i zero = _mm_setzero_si128();
    // x - start <= span (unsigned) exactly when the saturating difference is zero.
    const __m128i inLow = _mm_cmpeq_epi16(
        _mm_subs_epu16(_mm_sub_epi16(units, Set16(L::low)), Set16(L::lowSpan)), zero);
    const __m128i inHigh = _mm_cmpeq_epi16(
        _mm_subs_epu16(_mm_sub_epi16(units, Set16(L::high)), Set16(L::highSpan)), zero);
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(inLow, inHigh))) & 0xFFFFu;
}

// True when all 32 units of the block lie in the linear ranges. Cheap because it tests
// the block as a whole: every unit below 0x100, and the bytes clear of both arcs, found
// from their minimum and maximum.
template <bool Up>
inline bool AllLinear(__m128i a, __m128i b, __m128i c, __m128i d)
{
    using L = Linear<Up>;
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    const __m128i bytes0 = _mm_packus_epi16(a, b);
    const __m128i bytes1 = _mm_packus_epi16(c, d);
    const __m128i gap = Set8(-L::gapStart);
    const __m128i fromGap = _mm_min_epu8(_mm_add_epi8(bytes0, gap), _mm_add_epi8(bytes1, gap));
    // Encrypting, the other arc is the top s codes; decrypting, the bottom s codes.
    const __m128i edge = Up ? _mm_subs_epu8(_mm_max_epu8(bytes0, bytes1), Set8(0xFF - Shift))
                            : _mm_subs_epu8(Set8(Shift), _mm_min_epu8(bytes0, bytes1));
    const __m128i outside = _mm_or_si128(
        _mm_or_si128(_mm_subs_epu16(any, Set16(0xFF)), edge),
        _mm_subs_epu8(Set8(L::gapLength), fromGap));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) == 0xFFFF;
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

template <bool Up>
std::size_t ConvertBlocks(const char16_t *text, std::size_t size, char16_t *out,
                          const ShiftTable &table)
{
    const __m128i delta = Set16(Up ? Shift : -Shift);
    const auto load = [text](std::size_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
    };
    const auto store = [out](std::size_t i, __m128i units) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), units);
    };
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m128i a = load(i);
        const __m128i b = load(i + 8);
        const __m128i c = load(i + 16);
        const __m128i d = load(i + 24);
        store(i, _mm_add_epi16(a, delta));
        store(i + 8, _mm_add_epi16(b, delta));
        store(i + 16, _mm_add_epi16(c, delta));
        store(i + 24, _mm_add_epi16(d, delta));
        if (AllLinear<Up>(a, b, c, d))
            continue;
        const __m128i units[] = {a, b, c, d};
        for (std::size_t part = 0; part < 4; ++part) {
            const std::size_t base = i + 8 * part;
            if (const unsigned outside = OutsideLinear<Up>(units[part]); outside != 0) {
                if (const std::size_t bad = PatchBlock(text, base, outside, out, table, size);
                    bad != size)
                    return bad;
            }
        }
    }
    return ConvertScalar(text, i, size, out, table);
}

std::size_t ConvertUnits(const char16_t *text, std::size_t size, char16_t *out,
                         Direction direction)
{
    const ShiftTable &table = TableFor(direction);
    return direction == Direction::Encrypt ? ConvertBlocks<true>(text, size, out, table)
                                           : ConvertBlocks<false>(text, size, out, table);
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
