// Edits of the gap buffer.
#include "text_view/document/gap_text.h"

#include <algorithm>
#include <cstring>

namespace {

// A buffer that grows gets a gap of what the edit needs and an eighth of the text more (at
// least MinimumGap): the next growth comes after an eighth of the text has gone in, so each
// unit typed costs at most about nine units copied, and the buffer holds at most an eighth
// more than the text once the text has moved across the gap and made its pages resident.
constexpr std::size_t MinimumGap = 4096;
constexpr std::size_t GapShare = 8;

std::size_t GapFor(std::size_t needed, std::size_t textSize)
{
    return needed + std::max(MinimumGap, textSize / GapShare);
}

void MoveUnits(char16_t *to, const char16_t *from, std::size_t n)
{
    if (n > 0)
        std::memmove(to, from, n * sizeof(char16_t));
}

} // namespace

void GapText::moveGapTo(std::size_t position)
{
    char16_t *const buffer = m_buffer.data();
    if (position < m_gapBegin) {
        const std::size_t n = m_gapBegin - position;
        MoveUnits(buffer + m_gapEnd - n, buffer + position, n);
        m_gapBegin -= n;
        m_gapEnd -= n;
    } else if (position > m_gapBegin) {
        const std::size_t n = position - m_gapBegin;
        MoveUnits(buffer + m_gapBegin, buffer + m_gapEnd, n);
        m_gapBegin += n;
        m_gapEnd += n;
    }
}

void GapText::growGap(std::size_t atLeast)
{
    if (gap() >= atLeast)
        return;
    regap(GapFor(atLeast, size()));
}

void GapText::regap(std::size_t newGap)
{
    const std::size_t tail = m_buffer.size() - m_gapEnd;
    std::u16string moved;
    // The gap is left as it is in the new buffer, untouched: its pages cost nothing until
    // the text fills them. (The size the callback is given may be more than asked for.)
    moved.resize_and_overwrite(m_gapBegin + newGap + tail, [&](char16_t *out, std::size_t) {
        std::copy_n(m_buffer.data(), m_gapBegin, out);
        std::copy_n(m_buffer.data() + m_gapEnd, tail, out + m_gapBegin + newGap);
        return m_gapBegin + newGap + tail;
    });
    m_buffer.swap(moved);
    m_gapEnd = m_gapBegin + newGap;
}

void GapText::replace(std::size_t begin, std::size_t end, std::u16string_view with)
{
    end = std::min(end, size());
    begin = std::min(begin, end);
    if (begin == 0 && end == size() && with.size() > gap() + (end - begin)) {
        // A whole new text: one copy into a buffer of its size, none of the old one.
        std::u16string text;
        text.reserve(with.size() + MinimumGap);
        text.append(with);
        swap(text);
        return;
    }
    if (gap() + (end - begin) < with.size()) {
        // A larger buffer, with the gap made at the edit: one copy of the text, not a copy
        // and then a move of it to the edit (the first edit after a whole text is taken over).
        const std::size_t newGap = GapFor(with.size(), size() - (end - begin));
        const TextRef text = ref();
        const std::size_t after = size() - end;
        std::u16string moved;
        moved.resize_and_overwrite(begin + newGap + after, [&](char16_t *out, std::size_t) {
            char16_t *to = out;
            text.forEachPiece(0, begin,
                              [&](std::u16string_view piece) { to = std::copy(piece.begin(), piece.end(), to); });
            to = out + begin + newGap;
            text.forEachPiece(end, after,
                              [&](std::u16string_view piece) { to = std::copy(piece.begin(), piece.end(), to); });
            return begin + newGap + after;
        });
        m_buffer.swap(moved);
        m_gapBegin = begin;
        m_gapEnd = begin + newGap;
    } else {
        moveGapTo(begin);
        m_gapEnd += end - begin;
    }
    std::copy(with.begin(), with.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_gapBegin));
    m_gapBegin += with.size();
}

void GapText::replaceTaking(std::size_t begin, std::size_t end, std::u16string &with)
{
    end = std::min(end, size());
    begin = std::min(begin, end);
    const std::size_t length = with.size();
    const std::size_t after = size() - end;
    const std::size_t total = begin + length + after;
    if (gap() + (end - begin) >= length || with.capacity() < total) {
        replace(begin, end, with);
        std::u16string().swap(with);
        return;
    }
    // `with` moves up by the units before the edit, which go in front of it; the units after
    // the edit go at the end of the room used, and what is left between is the gap.
    const std::size_t room = std::min(with.capacity(), total + GapFor(0, total));
    const TextRef text = ref();
    with.resize_and_overwrite(room, [&](char16_t *out, std::size_t) {
        MoveUnits(out + begin, out, length);
        char16_t *to = out;
        text.forEachPiece(0, begin, [&](std::u16string_view piece) { to = std::copy(piece.begin(), piece.end(), to); });
        to = out + room - after;
        text.forEachPiece(end, after,
                          [&](std::u16string_view piece) { to = std::copy(piece.begin(), piece.end(), to); });
        return room;
    });
    m_buffer.swap(with);
    m_gapBegin = begin + length;
    m_gapEnd = room - after;
    std::u16string().swap(with);
}

void GapText::swap(std::u16string &text)
{
    moveGapTo(size());
    m_buffer.resize(m_gapBegin);
    m_buffer.swap(text);
    m_gapBegin = m_gapEnd = m_buffer.size();
}
