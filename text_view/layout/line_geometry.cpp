// The visual lines of an exact text view and the caret places in them.
#include "text_view/layout/line_geometry.h"

#include "text_view/document/atoms.h"
#include "text_view/layout/text_boundaries.h"

#include <QFontMetricsF>
#include <QTextLine>

#include <algorithm>
#include <cmath>

void LineGeometry::setFont(const QFont &font)
{
    m_font = font;
    m_lines.setFont(font);
    m_layouts.setFont(font);
    m_lineHeight = static_cast<int>(std::ceil(QFontMetricsF(font).height()));
}

void LineGeometry::reset(qreal width)
{
    m_lines.setWidth(width);
    m_lines.reset(text());
    m_layouts.clear();
}

VisualLines::Change LineGeometry::edited(std::size_t begin, std::size_t removed, std::size_t inserted)
{
    m_layouts.edited(begin, removed, inserted);
    return m_lines.edited(text(), begin, removed, inserted);
}

VisualLines::Change LineGeometry::continueWrap(std::size_t budget)
{
    return m_lines.continueWrap(text(), budget);
}

void LineGeometry::keepLayouts(LineNo first, std::size_t lines)
{
    const std::size_t end = std::min(first.index + lines, count().index);
    m_layouts.makeRoom(end - std::min(first.index, end));
    for (std::size_t i = first.index; i < end; ++i)
        m_layouts.layout(text(), start(LineNo{i}), contentEnd(LineNo{i}));
}

ShapedLine LineGeometry::shaped(LineNo line) const
{
    if (const QTextLayout *kept = m_layouts.find(start(line), contentEnd(line)))
        return ShapedLine(*kept);
    return ShapedLine(LineLayoutCache::shape(m_font, text(), start(line), contentEnd(line)));
}

std::unique_ptr<QTextLayout> LineGeometry::layoutWithPreedit(LineNo line, int column, const QString &preedit,
                                                             const QList<QTextLayout::FormatRange> &formats) const
{
    return m_layouts.layoutWithPreedit(text(), start(line), contentEnd(line), column, preedit, formats);
}

qreal LineGeometry::xOf(LineNo line, TextPos position) const
{
    const int column = static_cast<int>(std::min(position.at, contentEnd(line).at) - start(line).at);
    return m_margin + shaped(line).line().cursorToX(column);
}

TextPos LineGeometry::positionIn(LineNo line, qreal x) const
{
    const int column = shaped(line).line().xToCursor(x - m_margin, QTextLine::CursorBetweenCharacters);
    const TextPos end = contentEnd(line);
    const std::size_t at = std::min(start(line).at + static_cast<std::size_t>(std::max(0, column)), end.at);
    // At a wrap the row's end is the next row's start, where the caret would show: a place
    // past the end stays on the row, where End puts it, so that a click past the end or a
    // move down to a shorter row lands on that row.
    if (at == end.at && wrapsAtEnd(line))
        return endOfLine(line);
    return TextPos{exact_text::snap(text(), at)};
}

bool LineGeometry::wrapsAtEnd(LineNo line) const
{
    return line.index + 1 < count().index && !endsInBreak(line) && contentEnd(line) > start(line);
}

std::pair<qreal, qreal> LineGeometry::atomSpan(LineNo line, TextPos position) const
{
    const TextPos end = contentEnd(line);
    const ShapedLine shapedLine = shaped(line);
    const QTextLine row = shapedLine.line();
    const int column = static_cast<int>(std::min(position.at, end.at) - start(line).at);
    const qreal left = m_margin + row.cursorToX(column);
    if (position.at >= end.at) // a line break, or the end of the text
        return {left, left + breakWidth()};
    const std::size_t units = exact_text::atomLengthAfter(text(), position.at);
    const qreal right = m_margin + row.cursorToX(column + static_cast<int>(units));
    return {std::min(left, right), std::max(left, right)};
}

qreal LineGeometry::breakWidth() const
{
    return QFontMetricsF(m_font).averageCharWidth();
}

TextPos LineGeometry::endOfLine(LineNo line) const
{
    const TextPos end = contentEnd(line);
    if (wrapsAtEnd(line))
        return TextPos{exact_text::previousCaretPosition(text(), end.at)};
    return end;
}
