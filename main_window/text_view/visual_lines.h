// Where the visual lines of an exact text view start: long lines wrap at the width,
// found from cached character advances without shaping.
#pragma once

#include "main_window/text_view/exact_text.h"

#include <QFont>
#include <QFontMetricsF>

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

class VisualLines
{
public:
    // What an edit did to the lines: lines [first, first + removed) of the old list became
    // [first, first + added) of the new one; the lines after them only moved.
    struct Change {
        LineNo first;
        std::size_t removed = 0;
        std::size_t added = 0;
    };

    VisualLines();

    void setFont(const QFont &font);
    void setWidth(qreal width);
    qreal width() const { return m_width; }

    // Wraps the whole text anew.
    void reset(std::u16string_view text);
    // The text's units [position, position + removed) were replaced by `inserted` units;
    // `text` is the text after the edit. Wraps again from the edit's line on, until the
    // line starts agree with the old ones again.
    Change edited(std::u16string_view text, std::size_t position, std::size_t removed, std::size_t inserted);

    LineNo count() const { return {m_starts.size()}; }
    TextPos start(LineNo line) const { return {m_starts[line.index]}; }
    // The end of what the line shows: before its line break, if it ends in one.
    TextPos contentEnd(std::u16string_view text, LineNo line) const;
    // Whether the line ends in a line break (CR LF).
    bool endsInBreak(std::u16string_view text, LineNo line) const;
    // The line that shows the caret at `position`: at a wrap, the line that starts there.
    LineNo lineOf(TextPos position) const;

    // The advance of one unit (of a surrogate pair, at its first unit) in the font.
    qreal advance(std::u16string_view text, std::size_t i);

private:
    // Where the line that starts at `start` ends: after its line break, or where the next
    // line starts at a wrap.
    std::size_t nextStart(std::u16string_view text, std::size_t start);

    QFont m_font;
    QFontMetricsF m_metrics;
    qreal m_width = 100;
    std::vector<float> m_advance; // per BMP unit; negative while not yet measured
    std::unordered_map<char32_t, float> m_pairAdvance;
    float m_markAdvance = 0;
    std::vector<std::size_t> m_starts{0};
};
