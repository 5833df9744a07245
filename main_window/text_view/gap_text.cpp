// Edits of the gap buffer.
#include "main_window/text_view/gap_text.h"

#include <algorithm>
#include <cstring>

namespace {

// The gap a buffer gets when it grows: a sixteenth of the text, so that the copies of a
// long text on growing cost a few units a typed unit, at a sixteenth more memory.
constexpr std::size_t MinimumGap = 4096;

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
    const std::size_t units = size();
    const std::size_t newGap = std::max({atLeast, MinimumGap, units / 16});
    const std::u16string_view all(m_buffer);
    std::u16string grown;
    grown.reserve(units + newGap);
    grown.append(all.substr(0, m_gapBegin));
    grown.append(newGap, u'\0');
    grown.append(all.substr(m_gapEnd));
    m_buffer.swap(grown);
    m_gapEnd = m_gapBegin + newGap;
}

void GapText::squeeze()
{
    if (gap() <= std::max(MinimumGap, size() / 8))
        return;
    const std::u16string_view all(m_buffer);
    std::u16string squeezed;
    squeezed.reserve(size() + MinimumGap);
    squeezed.append(all.substr(0, m_gapBegin));
    squeezed.append(MinimumGap, u'\0');
    squeezed.append(all.substr(m_gapEnd));
    m_buffer.swap(squeezed);
    m_gapEnd = m_gapBegin + MinimumGap;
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
    moveGapTo(begin);
    m_gapEnd += end - begin;
    growGap(with.size());
    std::copy(with.begin(), with.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_gapBegin));
    m_gapBegin += with.size();
}

void GapText::swap(std::u16string &text)
{
    moveGapTo(size());
    m_buffer.resize(m_gapBegin);
    m_buffer.swap(text);
    m_gapBegin = m_gapEnd = m_buffer.size();
}
