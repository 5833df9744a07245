// Builds the conversion tables from the cipher's conversion of every code unit.
#include "convert/conversion_tables.h"

#include "cipher/code_page.h"

#include <algorithm>
#include <cassert>

namespace convert {
namespace {

// The cipher's conversion of every code unit, by two calls of the library: the units
// without a form are found first and stood in for, so that the rest converts in one go.
std::vector<char16_t> ConvertEveryUnit(cipher::Direction direction, std::vector<bool> &hasForm)
{
    cipher::Text all(kUnits, u'\0');
    for (std::size_t unit = 0; unit < kUnits; ++unit)
        all[unit] = static_cast<char16_t>(unit);
    hasForm.assign(kUnits, true);
    for (const std::size_t position : cipher::UnconvertiblePositions(all, direction)) {
        hasForm[position - 1] = false;
        all[position - 1] = u'a';
    }
    const cipher::ConversionResult converted =
        direction == cipher::Direction::Encrypt ? cipher::EncryptText(all) : cipher::DecryptText(all);
    assert(converted.has_value());
    return std::vector<char16_t>(converted->begin(), converted->end());
}

Utf8Form EncodeUtf8(char16_t unit)
{
    Utf8Form form;
    if (unit < 0x80) {
        form.length = 1;
        form.bytes[0] = static_cast<std::uint8_t>(unit);
    } else if (unit < 0x800) {
        form.length = 2;
        form.bytes[0] = static_cast<std::uint8_t>(0xC0 | unit >> 6);
        form.bytes[1] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
    } else {
        form.length = 3;
        form.bytes[0] = static_cast<std::uint8_t>(0xE0 | unit >> 12);
        form.bytes[1] = static_cast<std::uint8_t>(0x80 | (unit >> 6 & 0x3F));
        form.bytes[2] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
    }
    return form;
}

// The longest run of bytes below limit whose form is the byte plus one fixed delta.
template <typename FormOf> LinearRange FindLinearRange(int limit, int delta, FormOf formOf)
{
    LinearRange best{0, -1, delta};
    int start = -1;
    for (int byte = 0; byte <= limit; ++byte) {
        const int form = byte < limit ? formOf(byte) : -1;
        const bool linear = form >= 0 && form == byte + delta && form < limit;
        if (linear && start < 0)
            start = byte;
        if (!linear && start >= 0) {
            if (byte - 1 - start > best.high - best.low)
                best = {start, byte - 1, delta};
            start = -1;
        }
    }
    return best;
}

} // namespace

Tables::Tables(cipher::Direction direction, Encoding encoding)
{
    std::vector<bool> hasForm;
    const std::vector<char16_t> converted = ConvertEveryUnit(direction, hasForm);
    const int delta = converted[u'a'] - u'a';
    if (encoding == Encoding::Utf8) {
        forms.resize(kUnits);
        for (std::size_t unit = 0; unit < kUnits; ++unit) {
            if (hasForm[unit])
                forms[unit] = EncodeUtf8(converted[unit]);
        }
        // The code page holds exactly the characters of its codes.
        held.assign(kUnits, false);
        for (int code = 0; code < 256; ++code)
            held[cipher::CodeToCharacter(static_cast<std::uint8_t>(code))] = true;
        plainForms = forms;
        for (std::size_t unit = 0; unit < kUnits; ++unit) {
            if (!held[unit])
                plainForms[unit] = {};
        }
        linear = FindLinearRange(0x80, delta, [&](int byte) {
            const Utf8Form &form = forms[static_cast<std::size_t>(byte)];
            return form.length == 1 ? form.bytes[0] : -1;
        });
        for (int lead = 0xC2; lead <= 0xC3; ++lead) {
            // As offsets from 0x80, so that the run stays below the limit of 0x40.
            LinearRange run = FindLinearRange(0x40, delta, [&](int offset) {
                const auto unit = static_cast<std::size_t>((lead & 0x1F) << 6 | offset);
                const Utf8Form &form = forms[unit];
                return form.length == 2 && form.bytes[0] == lead && held[unit] ? form.bytes[1] - 0x80 : -1;
            });
            latin[static_cast<std::size_t>(lead - 0xC2)] = {run.low + 0x80, run.high + 0x80, delta};
        }
    } else {
        for (std::size_t code = 0; code < 256; ++code) {
            const char16_t character = cipher::CodeToCharacter(static_cast<std::uint8_t>(code));
            byteHasForm[code] = hasForm[character];
            byteMap[code] = cipher::CharacterToCode(converted[character]);
        }
        linear = FindLinearRange(0x100, delta, [&](int code) {
            const auto byte = static_cast<std::size_t>(code);
            return byteHasForm[byte] ? byteMap[byte] : -1;
        });
    }
}

const Tables &TablesFor(cipher::Direction direction, Encoding encoding)
{
    using enum cipher::Direction;
    if (encoding == Encoding::Utf8) {
        if (direction == Encrypt) {
            static const Tables tables(Encrypt, Encoding::Utf8);
            return tables;
        }
        static const Tables tables(Decrypt, Encoding::Utf8);
        return tables;
    }
    if (direction == Encrypt) {
        static const Tables tables(Encrypt, Encoding::CodePage);
        return tables;
    }
    static const Tables tables(Decrypt, Encoding::CodePage);
    return tables;
}

} // namespace convert
