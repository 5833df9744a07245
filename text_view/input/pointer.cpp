// Mouse selection, drag and drop, the context menu and tooltips of the exact text view.
#include "text_view/input/pointer.h"

#include "text_view/document/line_breaks.h"
#include "text_view/document/positions.h"
#include "text_view/input/clipboard.h"
#include "text_view/input/input_method.h"
#include "text_view/input/key_input.h"
#include "text_view/input/paste.h"
#include "text_view/layout/invisible_marks.h"
#include "text_view/layout/text_boundaries.h"
#include "text_view/view/exact_text_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDrag>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLine>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// As often as Qt's text boxes scroll while the mouse is held past an edge.
constexpr int AutoScrollInterval = 100;

bool OffersText(const QMimeData *data)
{
    return data && (data->hasFormat(exact_clipboard::ExactMimeType) || data->hasText());
}

} // namespace

void ExactTextPointer::press(QMouseEvent *event)
{
    // A composition is committed where it was typed before the click moves the caret.
    m_view.m_inputMethod->commitComposition();
    if (event->button() == Qt::MiddleButton) {
        middleClick(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const TextPos at = m_view.positionAt(event->position());
    m_pressPoint = event->position().toPoint();
    const bool tripleClick =
        m_lastDoubleClick >= 0
        && QDateTime::currentMSecsSinceEpoch() - m_lastDoubleClick
               < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (m_pressPoint - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance();
    m_lastDoubleClick = -1;
    event->accept();
    if (tripleClick) {
        selectLineAt(at);
        return;
    }
    if (m_view.hasSelection() && at >= m_view.selectionStart() && at < m_view.selectionEnd()
        && !(event->modifiers() & Qt::ShiftModifier)) {
        m_mayDrag = true;
        return;
    }
    m_granularity = Granularity::Character;
    m_selecting = true;
    m_view.m_input->forgetDesiredX();
    m_view.moveCaret(at, (event->modifiers() & Qt::ShiftModifier) != 0);
}

void ExactTextPointer::middleClick(QMouseEvent *event)
{
    event->accept();
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !m_view.prepareUserEdit())
        return;
    m_view.setCaret(m_view.positionAt(event->position()));
    if (!m_view.isReadOnly())
        m_view.m_paste->request(QClipboard::Selection,
                                m_view.pasteMode() == ExactTextView::PasteMode::NormalizeLineBreaks);
}

void ExactTextPointer::selectLineAt(TextPos at)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    exact_text::lineAround(m_view.text(), at.at, begin, end);
    m_granularity = Granularity::Line;
    m_selectOrigin = TextPos{begin};
    m_selectOriginEnd = TextPos{end};
    m_view.setSelection(TextPos{begin}, TextPos{end});
    m_selecting = true;
}

void ExactTextPointer::move(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (m_mayDrag) {
        if ((event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            m_mayDrag = false;
            startDrag();
        }
        return;
    }
    if (!m_selecting)
        return;
    m_lastPoint = event->position();
    const bool outside = m_lastPoint.y() < 0 || m_lastPoint.y() > m_view.viewport()->height();
    if (outside && !m_autoScroll.isActive())
        m_autoScroll.start(AutoScrollInterval, &m_view);
    else if (!outside)
        m_autoScroll.stop();
    if (outside)
        scrollTowardsPointer();
    else
        extendSelection(m_view.positionAt(m_lastPoint));
}

void ExactTextPointer::scrollTowardsPointer()
{
    QScrollBar *scroll = m_view.verticalScrollBar();
    scroll->setValue(scroll->value() + (m_lastPoint.y() < 0 ? -1 : 1));
    extendSelection(m_view.positionAt(m_lastPoint));
}

bool ExactTextPointer::timerTick(int timerId)
{
    if (timerId != m_autoScroll.timerId())
        return false;
    if (m_selecting)
        scrollTowardsPointer();
    else
        m_autoScroll.stop();
    return true;
}

void ExactTextPointer::extendSelection(TextPos at)
{
    if (m_granularity == Granularity::Character) {
        const TextPos anchor = m_view.anchor();
        m_view.moveCaret(at, true);
        m_view.m_anchor = anchor;
        return;
    }
    std::size_t begin = at.at;
    std::size_t end = at.at;
    if (m_granularity == Granularity::Word)
        exact_text::wordAround(m_view.text(), at.at, begin, end);
    else
        exact_text::lineAround(m_view.text(), at.at, begin, end);
    if (begin < m_selectOrigin.at)
        m_view.setSelection(m_selectOriginEnd, TextPos{begin});
    else
        m_view.setSelection(m_selectOrigin, TextPos{std::max(end, m_selectOriginEnd.at)});
}

void ExactTextPointer::release(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_mayDrag) {
        // A click inside the selection without a drag places the caret.
        m_mayDrag = false;
        m_view.moveCaret(m_view.positionAt(event->position()), false);
    }
    m_autoScroll.stop();
    if (m_selecting) {
        m_selecting = false;
        m_view.publishSelection();
    }
    event->accept();
}

void ExactTextPointer::doubleClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const TextPos at = m_view.positionAt(event->position());
    std::size_t begin = 0;
    std::size_t end = 0;
    exact_text::wordAround(m_view.text(), at.at, begin, end);
    m_granularity = Granularity::Word;
    m_selectOrigin = TextPos{begin};
    m_selectOriginEnd = TextPos{end};
    m_selecting = true;
    m_mayDrag = false;
    m_view.setSelection(TextPos{begin}, TextPos{end});
    m_lastDoubleClick = QDateTime::currentMSecsSinceEpoch();
    m_doubleClickPoint = event->position().toPoint();
    event->accept();
}

// ---- Drag and drop -------------------------------------------------------------------

void ExactTextPointer::startDrag()
{
    const exact_clipboard::Snapshot *snapshot = m_view.selectionSnapshot();
    if (!snapshot)
        return;
    const std::u16string dragged = m_view.selectedText();
    auto *drag = new QDrag(&m_view);
    drag->setMimeData(exact_clipboard::toMime(*snapshot));
    const bool readOnly = m_view.isReadOnly();
    const Qt::DropAction done = drag->exec(readOnly ? Qt::CopyAction : (Qt::CopyAction | Qt::MoveAction),
                                           readOnly ? Qt::CopyAction : Qt::MoveAction);
    // A drop into this view moved the text itself; a drop into another view of ours was
    // a copy. Only another program's move takes the text away from here: the selection,
    // which followed any write made while the drag went on, if it still holds the text.
    QObject *target = drag->target();
    const bool ours =
        target == m_view.viewport() || target == &m_view || (target && qobject_cast<ExactTextView *>(target->parent()));
    if (done != Qt::MoveAction || ours || readOnly || m_view.selectedText() != dragged)
        return;
    if (m_view.prepareUserEdit() && m_view.selectedText() == dragged)
        m_view.deleteSelection();
}

void ExactTextPointer::dragEnter(QDragEnterEvent *event)
{
    // Text is there when its bytes are; they are decoded at the drop. Another program's drag
    // on X11 is judged by the formats it names: its bytes would be read from it, whole, with
    // the window waiting, at every entry into the box.
    const bool foreignX11 = !event->source() && QGuiApplication::platformName() == QLatin1String("xcb");
    const bool offered = foreignX11 ? OffersText(event->mimeData())
                                    : exact_clipboard::Reader::Open(event->mimeData(), false).has_value();
    if (m_view.isReadOnly() || !offered) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void ExactTextPointer::dragMove(QDragMoveEvent *event)
{
    if (m_view.isReadOnly() || !OffersText(event->mimeData())) {
        event->ignore();
        return;
    }
    m_dropCaret = m_view.positionAt(event->position());
    m_view.viewport()->update();
    // As Qt's own text boxes tell: the drag's source widget, when it is of this program.
    const auto *source = qobject_cast<const ExactTextView *>(event->source());
    if (source && source != &m_view) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void ExactTextPointer::dragLeave(QDragLeaveEvent *event)
{
    m_dropCaret.reset();
    m_view.viewport()->update();
    event->accept();
}

void ExactTextPointer::drop(QDropEvent *event)
{
    m_dropCaret.reset();
    m_view.viewport()->update();
    std::optional<std::u16string> units;
    try {
        units = exact_clipboard::from(event->mimeData(),
                                      m_view.pasteMode() == ExactTextView::PasteMode::NormalizeLineBreaks);
    } catch (const std::bad_alloc &) {
        // A drop that does not fit in memory changes nothing, and says so.
        m_view.reportTransfer(ExactTextView::Transfer::OutOfMemory);
        event->ignore();
        return;
    }
    if (m_view.isReadOnly() || !units || !m_view.prepareUserEdit()) {
        event->ignore();
        return;
    }
    const std::size_t at = m_view.positionAt(event->position()).at;
    const auto *source = qobject_cast<const ExactTextView *>(event->source());
    const bool move = event->dropAction() == Qt::MoveAction || event->proposedAction() == Qt::MoveAction;
    if (source == &m_view && move && m_view.hasSelection()) {
        if (dropMovesWithin(event, at)) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    // Into an empty box the view takes the decoded string over.
    const std::size_t length = units->size();
    m_view.userReplace(at, at, *units, EditHistory::Kind::Other, &*units);
    m_view.setSelection(TextPos{at}, TextPos{at + length});
    if (source) {
        // Out of another of our views: a copy, so that view keeps its text.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

bool ExactTextPointer::dropMovesWithin(QDropEvent *, std::size_t at)
{
    const std::size_t begin = m_view.selectionStart().at;
    const std::size_t end = m_view.selectionEnd().at;
    if (at >= begin && at <= end)
        return false;
    // One step over the span from the first place touched to the last.
    const TextRef text = m_view.text();
    const std::u16string moved = text.copy(begin, end - begin);
    if (at < begin)
        m_view.userReplace(at, end, moved + text.copy(at, begin - at), EditHistory::Kind::Other);
    else
        m_view.userReplace(begin, at, text.copy(end, at - end) + moved, EditHistory::Kind::Other);
    const std::size_t movedTo = at < begin ? at : at - (end - begin);
    m_view.setSelection(TextPos{movedTo}, TextPos{movedTo + moved.size()});
    return true;
}

// ---- The context menu and tooltips ---------------------------------------------------

void ExactTextPointer::contextMenu(QContextMenuEvent *event)
{
    auto *menu = new QMenu(&m_view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const QString &text, const char *name, QKeySequence::StandardKey key, bool enabled, auto slot) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, &m_view, slot);
    };
    const bool editable = !m_view.isReadOnly();
    const bool selected = m_view.hasSelection();
    // On X11 another program's clipboard is not read to open a menu: a stopped program would
    // freeze the window. Paste is offered, and a paste of nothing changes nothing.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const bool otherProgramsX11 =
        !clipboard->ownsClipboard() && QGuiApplication::platformName() == QLatin1String("xcb");
    const bool canPaste = editable && (otherProgramsX11 || OffersText(clipboard->mimeData()));
    add(ExactTextView::tr("&Undo"), "edit-undo", QKeySequence::Undo, editable && m_view.isUndoAvailable(),
        &ExactTextView::undoEdit);
    add(ExactTextView::tr("&Redo"), "edit-redo", QKeySequence::Redo, editable && m_view.isRedoAvailable(),
        &ExactTextView::redoEdit);
    menu->addSeparator();
    add(ExactTextView::tr("Cu&t"), "edit-cut", QKeySequence::Cut, editable && selected, &ExactTextView::cut);
    add(ExactTextView::tr("&Copy"), "edit-copy", QKeySequence::Copy, selected, &ExactTextView::copy);
    add(ExactTextView::tr("&Paste"), "edit-paste", QKeySequence::Paste, canPaste, &ExactTextView::paste);
    add(ExactTextView::tr("Delete"), "edit-delete", QKeySequence::Delete, editable && selected,
        &ExactTextView::deleteSelection);
    menu->addSeparator();
    add(ExactTextView::tr("Select All"), "select-all", QKeySequence::SelectAll, !m_view.text().empty(),
        &ExactTextView::selectAll);
    menu->popup(event->globalPos());
    event->accept();
}

bool ExactTextPointer::toolTip(QHelpEvent *event)
{
    LineGeometry &geometry = m_view.m_geometry;
    const QPointF at = event->pos();
    const long row = static_cast<long>(std::floor((at.y() - geometry.margin()) / geometry.lineHeight()));
    const long line = static_cast<long>(m_view.firstVisibleLine().index) + row;
    if (row < 0 || line >= static_cast<long>(geometry.count().index))
        return false;
    const LineNo l{static_cast<std::size_t>(line)};
    const QTextLine shaped = geometry.layoutOf(l).lineAt(0);
    const int column = shaped.xToCursor(at.x() - geometry.margin(), QTextLine::CursorOnCharacter);
    const std::size_t position = geometry.start(l).at + static_cast<std::size_t>(std::max(0, column));
    if (position >= geometry.contentEnd(l).at || !marks::isMark(m_view.text()[position]))
        return false;
    const qreal left = geometry.margin() + shaped.cursorToX(column);
    const qreal right = geometry.margin() + shaped.cursorToX(column + 1);
    if (at.x() < std::min(left, right) || at.x() >= std::max(left, right))
        return false;
    QToolTip::showText(event->globalPos(), marks::tooltip(m_view.text()[position]), m_view.viewport());
    return true;
}
