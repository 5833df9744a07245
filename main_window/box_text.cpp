// A box's text converted piece by piece, as one text.
#include "main_window/box_text.h"

#include <optional>

namespace box_text {

cipher::ConversionResult convertText(cipher::Direction direction, TextRef text)
{
    auto convert = [direction](cipher::TextView piece) {
        return direction == cipher::Direction::Encrypt ? cipher::EncryptText(piece) : cipher::DecryptText(piece);
    };
    bool contiguous = false;
    const std::u16string_view whole = text.piece(0, text.size(), contiguous);
    if (contiguous)
        return convert(whole);
    cipher::Text converted;
    converted.reserve(text.size());
    if (const std::optional<cipher::ConversionError> error = appendConverted(direction, text, converted))
        return std::unexpected(*error);
    return converted;
}

std::optional<cipher::ConversionError> appendConverted(cipher::Direction direction, TextRef text, std::u16string &out)
{
    const std::size_t old = out.size();
    std::optional<cipher::ConversionError> error;
    std::size_t at = 0;
    text.forEachPiece(0, text.size(), [&](std::u16string_view piece) {
        error = cipher::AppendConverted(piece, direction, out);
        if (error) {
            error->position += at;
            out.resize(old);
            return false;
        }
        at += piece.size();
        return true;
    });
    return error;
}

std::vector<std::size_t> unconvertiblePositions(TextRef text, cipher::Direction direction)
{
    std::vector<std::size_t> positions;
    std::size_t at = 0;
    text.forEachPiece(0, text.size(), [&](std::u16string_view piece) {
        for (const std::size_t position : cipher::UnconvertiblePositions(piece, direction))
            positions.push_back(at + position);
        at += piece.size();
    });
    return positions;
}

} // namespace box_text
