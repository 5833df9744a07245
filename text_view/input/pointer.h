// The mouse side of an exact text view: selecting by character, word and line, the
// middle-click paste, drag and drop, the context menu and the marks' tooltips.
#pragma once

#include "text_view/document/positions.h"
#include "text_view/editing/text_editing.h"

#include <QBasicTimer>
#include <QPoint>
#include <QRectF>

#include <optional>

class QContextMenuEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QHelpEvent;
class QMouseEvent;

class ExactTextPointer
{
public:
    // A mouse selection is being made: it is offered to the middle click when it ends.
    bool isSelecting() const { return m_selecting; }
    explicit ExactTextPointer(TextEditing &view)
        : m_view(view)
    {
    }

    void press(QMouseEvent *event);
    void move(QMouseEvent *event);
    void release(QMouseEvent *event);
    void doubleClick(QMouseEvent *event);
    void contextMenu(QContextMenuEvent *event);

    void dragEnter(QDragEnterEvent *event);
    void dragMove(QDragMoveEvent *event);
    void dragLeave(QDragLeaveEvent *event);
    void drop(QDropEvent *event);
    // Where a drop would go, while a drag is over the view.
    std::optional<TextPos> dropCaret() const { return m_dropCaret; }

    // Shows a mark's tooltip; false when the point is on no mark.
    bool toolTip(QHelpEvent *event);
    // Takes the ticks of its own timer; false for another timer's.
    bool timerTick(int timerId);

private:
    // What a drag of the mouse selects by: what a single, double or triple click began.
    enum class Granularity { Character, Word, Line };

    void middleClick(QMouseEvent *event);
    void selectLineAt(TextPos at);
    void extendSelection(TextPos at);
    // Past the top or bottom edge: a line further that way, and the selection with it.
    void scrollTowardsPointer();
    void startDrag();
    bool dropMovesWithin(QDropEvent *event, std::size_t at);

    TextEditing &m_view;
    Granularity m_granularity = Granularity::Character;
    TextPos m_selectOrigin; // the word or line the drag began in: [origin, originEnd)
    TextPos m_selectOriginEnd;
    bool m_selecting = false;
    bool m_mayDrag = false; // pressed inside the selection: a move may start a drag
    QPoint m_pressPoint;
    qint64 m_lastDoubleClick = -1;
    QPoint m_doubleClickPoint;
    std::optional<TextPos> m_dropCaret;
    // While the button is held outside the box, it goes on scrolling, as Qt's boxes do.
    QBasicTimer m_autoScroll;
    QPointF m_lastPoint;
};
