// The shift cipher's conversions.
#include "cipher/shift_cipher.h"

#include "cipher/code_page.h"

namespace cipher {
namespace {

// The shifted code of a character, or -1 when it falls outside 0-255.
int ShiftedCode(char16_t character, Direction direction)
{
    const int code = CharacterToCode(character);
    const int shifted = direction == Direction::Encrypt ? code + Shift : code - Shift;
    return shifted >= 0 && shifted <= 255 ? shifted : -1;
}

ConversionResult Convert(TextView text, Direction direction)
{
    Text result;
    result.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int shifted = ShiftedCode(text[i], direction);
        if (shifted < 0)
            return std::unexpected(ConversionError{i + 1, text[i], direction});
        result[i] = CodeToCharacter(static_cast<std::uint8_t>(shifted));
    }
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
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ShiftedCode(text[i], direction) < 0)
            positions.push_back(i + 1);
    }
    return positions;
}

} // namespace cipher
