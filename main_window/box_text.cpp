// A box's text converted piece by piece, as one text.
#include "main_window/box_text.h"

namespace box_text {

cipher::ConversionResult convertText(cipher::Direction direction, TextRef text)
{
    auto convert = [direction](cipher::TextView piece) {
        return direction == cipher::Direction::Encrypt ? cipher::EncryptText(piece) : cipher::DecryptText(piece);
    };
    cipher::ConversionResult head = convert(text.head());
    if (!head || text.tail().empty())
        return head;
    head->reserve(text.size());
    cipher::ConversionResult tail = convert(text.tail());
    if (!tail) {
        tail.error().position += text.head().size();
        return tail;
    }
    head->append(*tail);
    return head;
}

std::vector<std::size_t> UnconvertiblePositions(TextRef text, cipher::Direction direction)
{
    std::vector<std::size_t> positions = cipher::UnconvertiblePositions(text.head(), direction);
    for (const std::size_t position : cipher::UnconvertiblePositions(text.tail(), direction))
        positions.push_back(text.head().size() + position);
    return positions;
}

} // namespace box_text
