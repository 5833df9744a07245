// Where the text of an exact text view stands on screen: its visual lines, their shaped
// layouts, and the caret places in them, in the view's coordinates less the scrolling.
#pragma once

#include "text_view/document/exact_document.h"
#include "text_view/document/positions.h"
#include "text_view/layout/line_layout_cache.h"
#include "text_view/layout/visual_lines.h"

#include <QFont>
#include <QTextLine>

#include <memory>
#include <string>

// A visual line's shaped layout: the one kept for it, or one made for this question alone.
class ShapedLine
{
public:
    explicit ShapedLine(const QTextLayout &kept)
        : m_kept(&kept)
    {
    }
    explicit ShapedLine(std::unique_ptr<QTextLayout> made)
        : m_kept(made.get())
        , m_made(std::move(made))
    {
    }
    const QTextLayout &layout() const { return *m_kept; }
    QTextLine line() const { return m_kept->lineAt(0); }

private:
    const QTextLayout *m_kept;
    std::unique_ptr<QTextLayout> m_made;
};

class LineGeometry
{
public:
    explicit LineGeometry(const ExactDocument &document)
        : m_document(document)
    {
    }

    void setFont(const QFont &font);
    int lineHeight() const { return m_lineHeight; }
    // The space between the viewport's edges and the text.
    int margin() const { return m_margin; }
    // The width the text wraps at, for a viewport this wide.
    qreal wrapWidthFor(int viewportWidth) const { return viewportWidth - 2 * m_margin - 1; }

    // Wraps the whole text anew at `width`.
    void reset(qreal width);
    // The text's units [begin, begin + removed) were replaced by `inserted` units.
    VisualLines::Change edited(std::size_t begin, std::size_t removed, std::size_t inserted);
    // Wraps up to `budget` more lines of what is still an estimate.
    VisualLines::Change continueWrap(std::size_t budget);
    VisualLines::Change wrapLocally(LineNo from, std::size_t lines) { return m_lines.wrapLocally(text(), from, lines); }
    // Room for the lines of this many more units, so that a long paste moves no line start.
    void reserve(std::size_t units) { m_lines.reserve(units); }
    // Forgets the shaped layouts (after the lines they show changed).
    void forgetLayouts() { m_layouts.clear(); }

    const VisualLines &lines() const { return m_lines; }
    LineNo count() const { return m_lines.count(); }
    TextPos start(LineNo line) const { return m_lines.start(line); }
    TextPos contentEnd(LineNo line) const { return m_lines.contentEnd(text(), line); }
    bool endsInBreak(LineNo line) const { return m_lines.endsInBreak(text(), line); }

    // Shapes and keeps the layouts of `lines` lines from `first` (those on screen), so that
    // painting and the questions below shape nothing there.
    void keepLayouts(LineNo first, std::size_t lines);
    // The line, shaped: its kept layout, or one made now and not kept.
    ShapedLine shaped(LineNo line) const;
    // The line with an input method's preedit at `column`; never kept.
    std::unique_ptr<QTextLayout> layoutWithPreedit(LineNo line, int column, const QString &preedit,
                                                   const QList<QTextLayout::FormatRange> &formats) const;

    // The x of the caret place `position` on `line` (the line that shows it).
    qreal xOf(LineNo line, TextPos position) const;
    // The caret place on `line` nearest to x.
    TextPos positionIn(LineNo line, qreal x) const;
    // Left and right of the atom at `position` on `line`; a line break's is a narrow box
    // at the line's end.
    std::pair<qreal, qreal> atomSpan(LineNo line, TextPos position) const;
    // The width of a selected line break's box.
    qreal breakWidth() const;
    // Where End puts the caret: before the line break, or before the last character at a
    // wrap (its end is the next line's start, where the caret would show).
    TextPos endOfLine(LineNo line) const;

private:
    // Whether the line ends at a wrap, not at a line break or the end of the text.
    bool wrapsAtEnd(LineNo line) const;
    TextRef text() const { return m_document.text(); }

    const ExactDocument &m_document;
    VisualLines m_lines;
    LineLayoutCache m_layouts;
    QFont m_font;
    int m_lineHeight = 15;
    int m_margin = 4;
};
