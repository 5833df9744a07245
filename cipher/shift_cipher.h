// The shift cipher: every character's code page code raised or lowered by a fixed shift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cipher {

// A text as a text box holds it: UTF-16 code units. Positions are 1-based.
using Text = std::u16string;
using TextView = std::u16string_view;

// The smallest shift that keeps tab, CR and LF out of the encrypted form of ordinary
// text. It leaves only "þ" and "ÿ" without an encrypted form, and NUL and SOH
// without a plain form.
inline constexpr int Shift = 2;

enum class Direction { Encrypt, Decrypt };

// Why a text has no converted form: the first character whose shifted code falls
// outside 0-255.
struct ConversionError {
    std::size_t position = 0; // 1-based
    char16_t character = 0;
    Direction direction = Direction::Encrypt;

    friend bool operator==(const ConversionError &, const ConversionError &) = default;
};

using ConversionResult = std::expected<Text, ConversionError>;

// The last character of the first sCount characters of Sstring: the character at
// position sCount, the last one when sCount is past the end, the empty text for
// sCount 0 or less and for an empty Sstring.
Text GetLeftChar(TextView Sstring, std::int32_t sCount);

// The whole text with every code raised by Shift, or the first position that has
// no encrypted form. Texts of any length are converted.
ConversionResult EncryptText(TextView text);

// The whole text with every code lowered by Shift, or the first position that has
// no plain form.
ConversionResult DecryptText(TextView text);

// The conversion of the whole text appended to `out`, where it lies, with no string of
// its own; on failure `out` is as it was and the error says where, as above.
std::optional<ConversionError> AppendConverted(TextView text, Direction direction, Text &out);

// Every 1-based position whose character has no converted form in the direction,
// in ascending order; empty when the text converts.
std::vector<std::size_t> UnconvertiblePositions(TextView text, Direction direction);

} // namespace cipher
