// Mouse selection, drag and drop, the context menu and tooltips of the exact text view.
#include "text_view/input/pointer.h"

#include "text_view/document/line_breaks.h"
#include "text_view/document/positions.h"
#include "text_view/input/clipboard.h"
#include "text_view/layout/invisible_marks.h"
#include "text_view/layout/text_boundaries.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDrag>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyleHints>
#include <QToolTip>

#include <algorithm>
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
    m_view.commitComposition();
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
    m_view.forgetDesiredX();
    m_view.moveCaret(at, (event->modifiers() & Qt::ShiftModifier) != 0);
}

void ExactTextPointer::middleClick(QMouseEvent *event)
{
    event->accept();
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !m_view.prepareUserEdit())
        return;
    m_view.setCaret(m_view.positionAt(event->position()));
    m_view.pasteFrom(QClipboard::Selection);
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
    const bool outside = m_lastPoint.y() < 0 || m_lastPoint.y() > m_view.viewportWidget().height();
    if (outside && !m_autoScroll.isActive())
        m_autoScroll.start(AutoScrollInterval, &m_view.widget());
    else if (!outside)
        m_autoScroll.stop();
    if (outside)
        scrollTowardsPointer();
    else
        extendSelection(m_view.positionAt(m_lastPoint));
}

void ExactTextPointer::scrollTowardsPointer()
{
    m_view.scrollBy(m_lastPoint.y() < 0 ? -1 : 1);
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
        m_view.moveCaret(at, true);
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
    auto *drag = new QDrag(&m_view.widget());
    drag->setMimeData(exact_clipboard::toMime(*snapshot));
    const bool readOnly = m_view.isReadOnly();
    const Qt::DropAction done = drag->exec(readOnly ? Qt::CopyAction : (Qt::CopyAction | Qt::MoveAction),
                                           readOnly ? Qt::CopyAction : Qt::MoveAction);
    // A drop into this view moved the text itself; a drop into another view of ours was
    // a copy. Only another program's move takes the text away from here: the selection,
    // which followed any write made while the drag went on, if it still holds the text.
    QObject *target = drag->target();
    const bool ours = target == &m_view.viewportWidget() || target == &m_view.widget()
                      || (target && m_view.isTextView(target->parent()));
    if (done != Qt::MoveAction || ours || readOnly || m_view.selectedText() != dragged)
        return;
    if (m_view.prepareUserEdit() && m_view.selectedText() == dragged)
        m_view.run(TextEditing::Command::Delete);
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
    m_view.viewportWidget().update();
    // As Qt's own text boxes tell: the drag's source widget, when it is of this program.
    const QObject *source = event->source();
    if (m_view.isTextView(source) && source != &m_view.widget()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void ExactTextPointer::dragLeave(QDragLeaveEvent *event)
{
    m_dropCaret.reset();
    m_view.viewportWidget().update();
    event->accept();
}

void ExactTextPointer::drop(QDropEvent *event)
{
    m_dropCaret.reset();
    m_view.viewportWidget().update();
    std::optional<std::u16string> units;
    try {
        units = exact_clipboard::from(event->mimeData(), m_view.normalizesPastes());
    } catch (const std::bad_alloc &) {
        // A drop that does not fit in memory changes nothing, and says so.
        m_view.reportTransfer(TextEditing::Transfer::OutOfMemory);
        event->ignore();
        return;
    }
    if (m_view.isReadOnly() || !units || !m_view.prepareUserEdit()) {
        event->ignore();
        return;
    }
    const std::size_t at = m_view.positionAt(event->position()).at;
    const QObject *source = m_view.isTextView(event->source()) ? event->source() : nullptr;
    const bool move = event->dropAction() == Qt::MoveAction || event->proposedAction() == Qt::MoveAction;
    if (source == &m_view.widget() && move && m_view.hasSelection()) {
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
    auto *menu = new QMenu(&m_view.widget());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    using Command = TextEditing::Command;
    auto add = [&](const char *text, const char *name, QKeySequence::StandardKey key, bool enabled, Command command) {
        QAction *action = menu->addAction(QCoreApplication::translate("ExactTextView", text));
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, &m_view.widget(), [this, command] { m_view.run(command); });
    };
    const bool editable = !m_view.isReadOnly();
    const bool selected = m_view.hasSelection();
    // On X11 another program's clipboard is not read to open a menu: a stopped program would
    // freeze the window. Paste is offered, and a paste of nothing changes nothing.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const bool otherProgramsX11 =
        !clipboard->ownsClipboard() && QGuiApplication::platformName() == QLatin1String("xcb");
    const bool canPaste = editable && (otherProgramsX11 || OffersText(clipboard->mimeData()));
    add(QT_TRANSLATE_NOOP("ExactTextView", "&Undo"), "edit-undo", QKeySequence::Undo, editable && m_view.canUndo(),
        Command::Undo);
    add(QT_TRANSLATE_NOOP("ExactTextView", "&Redo"), "edit-redo", QKeySequence::Redo, editable && m_view.canRedo(),
        Command::Redo);
    menu->addSeparator();
    add(QT_TRANSLATE_NOOP("ExactTextView", "Cu&t"), "edit-cut", QKeySequence::Cut, editable && selected, Command::Cut);
    add(QT_TRANSLATE_NOOP("ExactTextView", "&Copy"), "edit-copy", QKeySequence::Copy, selected, Command::Copy);
    add(QT_TRANSLATE_NOOP("ExactTextView", "&Paste"), "edit-paste", QKeySequence::Paste, canPaste, Command::Paste);
    add(QT_TRANSLATE_NOOP("ExactTextView", "Delete"), "edit-delete", QKeySequence::Delete, editable && selected,
        Command::Delete);
    menu->addSeparator();
    add(QT_TRANSLATE_NOOP("ExactTextView", "Select All"), "select-all", QKeySequence::SelectAll, !m_view.text().empty(),
        Command::SelectAll);
    menu->popup(event->globalPos());
    event->accept();
}

bool ExactTextPointer::toolTip(QHelpEvent *event)
{
    const std::optional<TextPos> at = m_view.atomAt(event->pos());
    if (!at || !marks::isMark(m_view.text()[at->at]))
        return false;
    QToolTip::showText(event->globalPos(), marks::tooltip(m_view.text()[at->at]), &m_view.viewportWidget());
    return true;
}
