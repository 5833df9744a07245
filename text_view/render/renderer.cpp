// Paints the lines of an exact text view from its document and its line geometry.
#include "text_view/render/renderer.h"

#include "text_view/document/exact_document.h"
#include "text_view/document/positions.h"
#include "text_view/layout/invisible_marks.h"
#include "text_view/layout/line_geometry.h"
#include "text_view/render/mark_drawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

// Draws the exposed part of the view in layers: the text of a row with its selection, then its
// invisible marks, then its underlines, and after the rows the caret and the drop caret. paint()
// turns the exposed rectangle into rows counted from the top of the screen and hands the helpers a
// Row, whose text range and origin turn document positions into pixels. The geometry supplies the
// shaped lines and the document the units and underlines. Nothing here changes state, so the
// geometry must already fit the text.
void ExactTextRenderer::paint(QPainter &painter, const PaintState &state) const
{
    painter.setClipRect(state.exposed);
    painter.setPen(state.palette.color(QPalette::Text));
    const int margin = m_geometry.margin();
    const int height = m_geometry.lineHeight();
    const std::size_t count = m_geometry.count().index;
    // Rows count from the top of the screen. With margin 4 and height 16, an exposed top of 40
    // gives (40 - 4) / 16 = row 2. An area that starts inside the margin is clamped to 0, since a
    // negative row would become huge once unsigned.
    const std::size_t firstRow = static_cast<std::size_t>(std::max(0, (state.exposed.top() - margin) / height));
    const std::size_t lastRow = static_cast<std::size_t>(std::max(0, (state.exposed.bottom() - margin) / height));

    // The caret's line with an input method's composition in it, shaped once for the
    // line and for the caret inside the composition.
    std::unique_ptr<QTextLayout> composed;
    int caretColumn = 0;
    // Set only with both a composition and a caret line, so a non-null `composed` also means that
    // caretLine holds a value.
    if (!state.preedit.isEmpty() && state.caretLine) {
        caretColumn = static_cast<int>(state.caret.at - m_geometry.start(*state.caretLine).at);
        composed = m_geometry.layoutWithPreedit(*state.caretLine, caretColumn, state.preedit, state.preeditFormats);
    }

    // lastRow is included because QRect::bottom() is the last pixel row inside the rectangle. The
    // count stops the loop where the text ends before the screen does.
    for (std::size_t row = firstRow; row <= lastRow && state.top.index + row < count; ++row) {
        const LineNo line{state.top.index + row};
        const Row at{line, m_geometry.start(line).at, m_geometry.contentEnd(line).at,
                     QPointF(margin, margin + static_cast<int>(row) * height)};
        const bool withPreedit = composed && line == state.caretLine;
        // Declared outside the branch so that the shaped line lives as long as `layout`, which is
        // taken from it.
        std::optional<ShapedLine> kept;
        if (!withPreedit)
            kept.emplace(m_geometry.shaped(line));
        const QTextLayout &layout = withPreedit ? *composed : kept->layout();
        paintLine(painter, state, at, layout);
        // The composition shifts the columns after the caret, so offsets into the document no
        // longer match this layout. Marks and underlines would land in the wrong places.
        if (withPreedit)
            continue;
        const QTextLine shaped = layout.lineAt(0);
        paintMarks(painter, state, at, shaped);
        paintUnderlines(painter, at, shaped);
    }

    const QColor ink = state.palette.color(QPalette::Text);
    if (state.showCaret && state.caretLine) {
        QRect caret = state.caretRect;
        // caretRect knows nothing of the composition. With the caret at column 5 and the input
        // method's cursor at 2, the caret is drawn at column 7 of the composed line.
        if (composed) {
            const qreal x = margin + composed->lineAt(0).cursorToX(caretColumn + state.preeditCursor);
            caret.moveLeft(static_cast<int>(std::floor(x)));
        }
        if (caret.intersects(state.exposed))
            painter.fillRect(caret, ink);
    }
    if (state.dropCaret)
        painter.fillRect(*state.dropCaret, ink);
}

void ExactTextRenderer::paintLine(QPainter &painter, const PaintState &state, const Row &row,
                                  const QTextLayout &layout) const
{
    const std::size_t selBegin = state.selectionBegin.at;
    const std::size_t selEnd = state.selectionEnd.at;
    const QColor selectedPaper = state.palette.color(QPalette::Highlight);
    const bool withPreedit = !state.preedit.isEmpty() && row.line == state.caretLine;
    QList<QTextLayout::FormatRange> selections;
    // Format ranges count from the start of the line. For a line [10, 20) and a selection [15,
    // 30), start is 5 and length is 10 - 5 = 5. A selection that merely touches an end of the line
    // adds no range.
    if (selBegin < selEnd && selBegin < row.end && selEnd > row.begin && !withPreedit) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(std::max(selBegin, row.begin) - row.begin);
        range.length = static_cast<int>(std::min(selEnd, row.end) - row.begin) - range.start;
        range.format.setBackground(selectedPaper);
        range.format.setForeground(state.palette.color(QPalette::HighlightedText));
        selections.append(range);
    }
    layout.draw(&painter, row.origin, selections, state.exposed);
    // A selected line break: a narrow box after the line's text.
    if (m_geometry.endsInBreak(row.line) && selBegin <= row.end && selEnd >= row.end + 2) {
        // row.end lies before the break, which takes two units. In "abc\r\n" a selection [0, 5)
        // reaches row.end + 2 and gets the box, while [0, 3) does not.
        const qreal x = row.origin.x() + layout.lineAt(0).naturalTextWidth();
        painter.fillRect(QRectF(x, row.origin.y(), m_geometry.breakWidth(), m_geometry.lineHeight()), selectedPaper);
    }
}

void ExactTextRenderer::paintMarks(QPainter &painter, const PaintState &state, const Row &row,
                                   const QTextLine &shaped) const
{
    const TextRef text = m_document.text();
    const QFont labelFont = marks::labelFont(state.font);
    const QColor ink = state.palette.color(QPalette::Text);
    const QColor paper = state.palette.color(QPalette::Base);
    const QColor selectedInk = state.palette.color(QPalette::HighlightedText);
    const QColor selectedPaper = state.palette.color(QPalette::Highlight);
    // The marks go over what the layout has drawn, in cells taken from the same shaped line, so
    // they stay aligned with the text around them.
    for (std::size_t i = row.begin; i < row.end; ++i) {
        const char16_t unit = text[i];
        if (!marks::isMark(unit))
            continue;
        const int column = static_cast<int>(i - row.begin);
        const qreal x0 = row.origin.x() + shaped.cursorToX(column);
        const qreal x1 = row.origin.x() + shaped.cursorToX(column + 1);
        const bool selected = i >= state.selectionBegin.at && i < state.selectionEnd.at;
        // In right-to-left text the next column can lie to the left, hence min and max. Edges at
        // 10.4 and 18.2 become a cell from 10 to 19 on whole pixels.
        const qreal left = std::round(std::min(x0, x1));
        const qreal right = std::ceil(std::max(x0, x1));
        marks::drawMark(painter, QRectF(left, row.origin.y(), right - left, m_geometry.lineHeight()), labelFont,
                        marks::label(unit), selected ? selectedInk : ink, selected ? selectedPaper : paper);
    }
}

void ExactTextRenderer::paintUnderlines(QPainter &painter, const Row &row, const QTextLine &shaped) const
{
    const TextRef text = m_document.text();
    // Measured down from the baseline: a descent of 4 puts the wave 2.5 below it, a descent of 2
    // puts it 1.5 below, which keeps its height within the descent.
    const qreal waveY = row.origin.y() + shaped.ascent() + std::min<qreal>(shaped.descent() - 0.5, 2.5);
    // Joins neighbouring underlined units into one run [i, j), so that the wave goes on unbroken
    // instead of starting afresh at each character.
    auto underlineRuns = [&](auto isUnderlined, const QColor &colour) {
        std::size_t i = row.begin;
        while (i < row.end) {
            if (!isUnderlined(i)) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < row.end && isUnderlined(j))
                ++j;
            const qreal a = row.origin.x() + shaped.cursorToX(static_cast<int>(i - row.begin));
            const qreal b = row.origin.x() + shaped.cursorToX(static_cast<int>(j - row.begin));
            marks::drawWave(painter, std::min(a, b), std::max(a, b), waveY, colour);
            i = j;
        }
    };
    // Spares the test on each unit of the row when the document can have no warnings.
    if (m_document.mayHaveWarnings())
        underlineRuns([&](std::size_t i) { return m_document.isWarning(text[i]); }, warningColour());
    const std::vector<std::size_t> &errors = m_document.errorPositions();
    if (!errors.empty()) {
        // Error positions are 1-based and must be sorted for these searches. A row [10, 20) owns
        // positions 11 to 20, so the search starts at 11 and the row is skipped when the first one
        // found is past 20.
        const auto first = std::lower_bound(errors.begin(), errors.end(), row.begin + 1);
        if (first != errors.end() && *first <= row.end)
            underlineRuns([&](std::size_t i) { return std::binary_search(first, errors.end(), i + 1); }, Qt::red);
    }
}
