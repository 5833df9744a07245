// The units of a text in one buffer with a gap at the last edit, so that an edit moves
// only the units between it and the edit before it, never the whole text.
#pragma once

#include "text_view/document/text_ref.h"

#include <cstddef>
#include <string>
#include <string_view>

// Invariant: the text is m_buffer[0, m_gapBegin) followed by m_buffer[m_gapEnd, size());
// what the gap holds is never read.
class GapText
{
public:
    GapText() = default;

    std::size_t size() const { return m_buffer.size() - (m_gapEnd - m_gapBegin); }
    bool empty() const { return size() == 0; }
    char16_t operator[](std::size_t i) const { return m_buffer[i < m_gapBegin ? i : i + (m_gapEnd - m_gapBegin)]; }
    // A look at the text, good until the next change.
    TextRef ref() const
    {
        const std::u16string_view all(m_buffer);
        return TextRef(all.substr(0, m_gapBegin), all.substr(m_gapEnd));
    }

    // [begin, end) becomes `with`, which views no part of this text.
    void replace(std::size_t begin, std::size_t end, std::u16string_view with);
    // The same with a string whose buffer is taken over when the text must move to a larger
    // one and the string's has room for all of it: the text is built around `with` in place,
    // and the old buffer goes. `with` is left empty.
    void replaceTaking(std::size_t begin, std::size_t end, std::u16string &with);
    // The whole text becomes `text`, whose buffer is taken over, not copied; `text` gets the
    // old text, in one piece.
    void swap(std::u16string &text);

    // Room for `units` more at the gap, so that inserts there move nothing until it is filled.
    void reserve(std::size_t units) { growGap(units); }

    // Units the gap may hold before a change must move the text to a larger buffer.
    std::size_t gap() const { return m_gapEnd - m_gapBegin; }

private:
    void moveGapTo(std::size_t position);
    void growGap(std::size_t atLeast);
    // Moves the text to a buffer whose gap, where it is now, holds `newGap` units.
    void regap(std::size_t newGap);

    std::u16string m_buffer;
    std::size_t m_gapBegin = 0;
    std::size_t m_gapEnd = 0;
};
