// The painting of an exact text view: its lines, the selection, the invisible marks,
// the two underlines, an input method's composition, the caret and the drop caret.
#pragma once

#include "text_view/document/positions.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QTextLayout>

#include <optional>

class ExactDocument;
class LineGeometry;
class QPainter;

// What one paint shows, as the view has it.
struct PaintState {
    QRect exposed;
    LineNo top; // the first line on screen
    std::size_t rows = 0; // lines that fit on screen
    TextPos selectionBegin;
    TextPos selectionEnd;
    TextPos caret;
    // The caret's line when it is on screen or composing; else none.
    std::optional<LineNo> caretLine;
    QRect caretRect; // drawn when showCaret
    bool showCaret = false;
    // An input method's composition at the caret, not yet in the text.
    QString preedit;
    int preeditCursor = 0;
    QList<QTextLayout::FormatRange> preeditFormats;
    std::optional<QRectF> dropCaret;
    QPalette palette;
    QFont font;
};

class ExactTextRenderer
{
public:
    ExactTextRenderer(const ExactDocument &document, const LineGeometry &geometry)
        : m_document(document)
        , m_geometry(geometry)
    {
    }

    void paint(QPainter &painter, const PaintState &state) const;

    // The colour of the second underline.
    static QColor warningColour() { return QColor(0, 120, 215); }

private:
    struct Row {
        LineNo line;
        std::size_t begin = 0;
        std::size_t end = 0;
        QPointF origin;
    };
    void paintLine(QPainter &painter, const PaintState &state, const Row &row, const QTextLayout &layout) const;
    void paintMarks(QPainter &painter, const PaintState &state, const Row &row, const QTextLine &shaped) const;
    void paintUnderlines(QPainter &painter, const Row &row, const QTextLine &shaped) const;

    const ExactDocument &m_document;
    const LineGeometry &m_geometry;
};
