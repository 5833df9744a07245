// The exact text view: the widget that holds the parts together, its caret and its scrolling.
#include "text_view/view/exact_text_view.h"

#include "text_view/accessibility/accessible.h"
#include "text_view/document/atoms.h"
#include "text_view/document/line_breaks.h"
#include "text_view/document/positions.h"
#include "text_view/document/qt_string.h"
#include "text_view/document/text_counts.h"
#include "text_view/input/clipboard.h"
#include "text_view/input/input_method.h"
#include "text_view/input/key_input.h"
#include "text_view/input/paste.h"
#include "text_view/input/pointer.h"
#include "text_view/input/x11_drop.h"
#include "text_view/layout/invisible_marks.h"
#include "text_view/render/renderer.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <new>

// Joins the document, the line geometry and the input parts into one widget and keeps the caret,
// the scrolling and the signals in step with the text. An edit goes to the document, which calls
// back aboutToReplace() and replaced() around the change. There the lines, the caret and the
// scroll bar are brought up to date, and then announce() emits what differs from the snapshot
// taken beforehand. User edits first pass prepareUserEdit(), which completes a running paste and
// lets slots write the text. Program writes skip that and raise no textEdited.
const QString ExactTextView::ExactMimeType = exact_clipboard::ExactMimeType;

// The renderer keeps references to the document and the geometry, and the X11 callback uses
// m_paste. The order in which the members are declared therefore matters: it builds those first
// and destroys them last.
ExactTextView::ExactTextView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_renderer(std::make_unique<ExactTextRenderer>(m_document, m_geometry))
    , m_input(std::make_unique<ExactTextInput>(static_cast<TextEditing &>(*this)))
    , m_inputMethod(std::make_unique<ExactTextInputMethod>(static_cast<TextEditing &>(*this)))
    , m_pointer(std::make_unique<ExactTextPointer>(static_cast<TextEditing &>(*this)))
    , m_paste(std::make_unique<ExactTextPaste>(static_cast<TextEditing &>(*this)))
    , m_x11Drop(X11Drop::Create(static_cast<TextEditing &>(*this),
                                [this](const QMimeData &dropped) { m_paste->start(&dropped, normalizesPastes()); }))
{
    // A local static runs its initializer once for the process, when the first view is made,
    // however many views follow.
    static const bool accessibilityInstalled = [] {
        QAccessible::installFactory(&ExactTextView::accessibleFor);
        return true;
    }();
    (void)accessibilityInstalled;
    m_document.setObserver(this);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt may otherwise merge several key presses into one event while the program is busy.
    setAttribute(Qt::WA_KeyCompression, false);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The scroll bar's value counts visual lines, not pixels, so one step is one line.
    verticalScrollBar()->setSingleStep(1);
    // The font comes before the layout, which wraps by the widths measured in it.
    m_geometry.setFont(font());
    relayoutAll();
}

ExactTextView::~ExactTextView()
{
    // The document is a member and outlives this body, so it must not call back into a view that
    // is being taken apart.
    m_document.setObserver(nullptr);
}

bool ExactTextView::isMark(char16_t unit)
{
    return marks::isMark(unit);
}

QString ExactTextView::markLabel(char16_t unit)
{
    return marks::label(unit);
}

QColor ExactTextView::warningColour()
{
    return ExactTextRenderer::warningColour();
}

// Stops the user's edits, not the program's: prepareUserEdit() and userReplace() look at the flag,
// while setText() and writeRange() do not.
void ExactTextView::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}

void ExactTextView::setErrorPositions(const std::vector<std::size_t> &positions)
{
    if (positions == m_document.errorPositions())
        return;
    m_document.setErrorPositions(positions);
    viewport()->update();
}

// Two std::function objects cannot be compared, so unlike setErrorPositions() this repaints even
// when the same test is set again.
void ExactTextView::setWarningTest(const std::function<bool(char16_t)> &test)
{
    m_document.setWarningTest(test);
    viewport()->update();
}

bool ExactTextView::isTextView(const QObject *object) const
{
    return qobject_cast<const ExactTextView *>(object) != nullptr;
}

void ExactTextView::forgetDesiredX()
{
    m_input->forgetDesiredX();
}

void ExactTextView::commitComposition()
{
    m_inputMethod->commitComposition();
}

void ExactTextView::run(Command command)
{
    switch (command) {
    case Command::Undo: undoEdit(); return;
    case Command::Redo: redoEdit(); return;
    case Command::TakeBack: takeBack(); return;
    case Command::Cut: cut(); return;
    case Command::Copy: copy(); return;
    case Command::Paste: paste(); return;
    case Command::Delete: deleteSelection(); return;
    case Command::SelectAll: selectAll(); return;
    }
}

QAccessibleInterface *ExactTextView::accessibleFor(const QString &className, QObject *object)
{
    // Qt asks the installed factories by class name, going up the base classes. Null for other
    // names lets it go on to the next one.
    if (className != QLatin1String(staticMetaObject.className()))
        return nullptr;
    if (auto *view = qobject_cast<ExactTextView *>(object))
        return new ExactTextAccessible(static_cast<TextEditing &>(*view));
    return nullptr;
}

// ---- Edits -------------------------------------------------------------------------

void ExactTextView::aboutToReplace(const ExactDocument::Replacement &replacement, std::u16string_view inserted)
{
    m_snapshot = {}; // a copy already offered keeps its own share of the units
    if (m_x11Drop)
        m_x11Drop->cancel(); // a drop still waiting was aimed at the text as it was
    const bool accessible = QAccessible::isActive();
    // The removed units have to be copied now, while the document still holds them. The copies are
    // made only when a screen reader is listening, as a large edit would make them costly.
    m_removedForAccessibility = accessible ? toQString(text().sub(replacement.begin, replacement.removed)) : QString();
    m_insertedForAccessibility = accessible ? toQString(inserted) : QString();
    // The view stays on the same text when the change lies wholly above it.
    const LineNo top = firstVisibleLine();
    // Judged before the change, while the geometry still describes the old text. With the top line
    // starting at 100, replacing [20, 30) lies above the view, but [90, 100) touches the line and
    // does not count.
    m_editAboveView = top.index > 0 && replacement.begin + replacement.removed < m_geometry.start(top).at;
}

// Runs with the new text already in the document and the caret still at its old place. The lines
// are updated first, then the caret, the scroll bar and the layout, as the later steps read what
// the earlier ones set.
void ExactTextView::replaced(const ExactDocument::Replacement &replacement)
{
    const std::size_t begin = replacement.begin;
    const std::size_t end = begin + replacement.removed;
    const VisualLines::Change change = m_geometry.edited(begin, replacement.removed, replacement.inserted);
    // Signed, because an edit can shorten the text: 5 units removed and 2 inserted give -3.
    const std::ptrdiff_t delta =
        static_cast<std::ptrdiff_t>(replacement.inserted) - static_cast<std::ptrdiff_t>(end - begin);
    // The user's edits leave the caret after what they put in; around a program write,
    // the caret and the anchor move as a QTextCursor's do (see setText).
    auto follow = [&](TextPos p) {
        // With [10, 15) replaced by 2 units, a place at 8 stays, 20 becomes 17, and 10 to 15 all
        // become 12.
        if (p.at < begin)
            return p;
        if (p.at > end)
            return TextPos{static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p.at) + delta)};
        return TextPos{begin + replacement.inserted};
    };
    // text() is already the new one, so the old size is worked back: 97 units now, plus 5 removed,
    // minus 2 inserted, were 100.
    const std::size_t oldSize = text().size() + replacement.removed - replacement.inserted;
    const bool allSelected = hasSelection() && selectionStart().at == 0 && selectionEnd().at == oldSize;
    if (!replacement.byProgram) {
        // Snapping is needed because an edit can form a new pair: "\r" put in just before "\n"
        // would leave the caret inside a line break.
        m_caret = m_anchor = TextPos{exact_text::snap(text(), begin + replacement.inserted)};
    } else if (allSelected) {
        (m_caret < m_anchor ? m_anchor : m_caret) = TextPos{text().size()};
    } else {
        m_caret = TextPos{exact_text::snap(text(), follow(m_caret).at)};
        m_anchor = TextPos{exact_text::snap(text(), follow(m_anchor).at)};
    }
    QScrollBar *scroll = verticalScrollBar();
    // Read before updateScrollBar(), since a new range can clamp the value.
    const int oldTop = scroll->value();
    updateScrollBar();
    // Shifts the view by the net change in lines: a top of 50 with 3 lines added and 1 removed
    // becomes 52. The range is already updated, so the new value is not cut to the old one.
    if (m_editAboveView) {
        const long moved = static_cast<long>(change.added) - static_cast<long>(change.removed);
        scroll->setValue(static_cast<int>(std::max<long>(0, oldTop + moved)));
    }
    updateLayout();
    if (QAccessible::isActive()) {
        // One event carries both the removed and the inserted text, so it serves insertions,
        // deletions and replacements alike.
        QAccessibleTextUpdateEvent update(this, static_cast<int>(begin), m_removedForAccessibility,
                                          m_insertedForAccessibility);
        update.setCursorPosition(static_cast<int>(m_caret.at));
        QAccessible::updateAccessibility(&update);
    }
    m_removedForAccessibility.clear();
    m_insertedForAccessibility.clear();
}

void ExactTextView::setText(std::u16string_view to)
{
    writeDifference(to, nullptr);
}

void ExactTextView::setTextTaking(std::u16string &&to, bool clearOfWarnings)
{
    writeDifference(to, &to, clearOfWarnings);
}

void ExactTextView::writeDifference(std::u16string_view to, std::u16string *owned, bool clearOfWarnings)
{
    // The rest of a paste goes in first, as it would change the text that is compared below.
    m_paste->finish();
    const TextRef now = text();
    // Equal texts leave no undo step and raise no signal.
    if (now == TextRef(to))
        return;
    const std::size_t prefix = exact_text::commonPrefix(now, to);
    // The limit keeps the suffix from overlapping the prefix. From "aa" to "aaa" the prefix is 2
    // and leaves 0 for the suffix, so one "a" goes in at 2; without the limit the range would end
    // before it begins.
    const std::size_t suffix = exact_text::commonSuffix(now, to, std::min(now.size(), to.size()) - prefix);
    // Nothing is shared, so the whole text is replaced and the string can be handed over uncopied.
    // `to` views that string and must not be used afterwards, hence the return.
    if (owned && prefix == 0 && suffix == 0) {
        writeRangeTaking(TextPos{0}, TextPos{now.size()}, std::move(*owned), clearOfWarnings);
        return;
    }
    const Before before = snapshot();
    // From "abcd" to "abXd" the prefix is 2 and the suffix 1, so [2, 3) is replaced by "X".
    if (m_document.write(prefix, now.size() - suffix, to.substr(prefix, to.size() - suffix - prefix), nullptr,
                         clearOfWarnings))
        announce(before);
}

ExactTextView::Before ExactTextView::snapshot() const
{
    return {isUndoAvailable(), isRedoAvailable(), m_caret, m_anchor};
}

// Called once the document has finished the edit, so slots see the new text, history and caret
// together. An edit that leaves the caret and the anchor at the same positions raises no caret
// signal.
void ExactTextView::announce(const Before &before)
{
    if (before.hadUndo != isUndoAvailable())
        emit undoAvailable(isUndoAvailable());
    if (before.hadRedo != isRedoAvailable())
        emit redoAvailable(isRedoAvailable());
    caretChanged(before.caret, before.anchor);
}

void ExactTextView::writeRange(TextPos begin, TextPos end, std::u16string_view with)
{
    m_paste->finish();
    const Before before = snapshot();
    if (m_document.write(begin.at, end.at, with))
        announce(before);
}

void ExactTextView::writeRangeTaking(TextPos begin, TextPos end, std::u16string &&with, bool clearOfWarnings)
{
    m_paste->finish();
    const Before before = snapshot();
    if (m_document.write(begin.at, end.at, with, &with, clearOfWarnings))
        announce(before);
}

// Afterwards the text, the caret and the selection may differ, since the paste is completed and
// slots of aboutToAct may write. Callers should read positions after this call.
void ExactTextView::prepareInput()
{
    m_paste->finish();
    if (m_x11Drop)
        m_x11Drop->cancel();
    emit aboutToAct();
}

bool ExactTextView::prepareUserEdit()
{
    // Returns before anything is prepared, so a refused edit neither ends a paste nor raises
    // aboutToAct.
    if (m_readOnly)
        return false;
    prepareInput();
    // A failed paste or copy is said until the next edit.
    reportTransfer(Transfer::Idle);
    return true;
}

// Does no preparation of its own; deleteSelection() and replaceAsUser() call prepareUserEdit()
// first. textEdited comes last, when the caret is in place and scrolled into view.
void ExactTextView::userReplace(std::size_t begin, std::size_t end, std::u16string_view with, EditHistory::Kind kind,
                                std::u16string *owned)
{
    if (m_readOnly)
        return;
    const Before before = snapshot();
    if (!m_document.replace(begin, end, with, kind, owned))
        return;
    m_input->forgetDesiredX();
    announce(before);
    ensureCaretVisible();
    emit textEdited();
}

void ExactTextView::replaceAsUser(TextPos begin, TextPos end, std::u16string_view with)
{
    if (prepareUserEdit())
        userReplace(begin.at, end.at, with, EditHistory::Kind::Other);
}

void ExactTextView::undoEdit()
{
    stepHistory(true);
}

void ExactTextView::redoEdit()
{
    stepHistory(false);
}

void ExactTextView::takeBack()
{
    stepHistory(std::nullopt);
}

void ExactTextView::stepHistory(std::optional<bool> back)
{
    if (!prepareUserEdit())
        return;
    // Taken after prepareUserEdit(), whose paste or slots may already have changed the history and
    // the caret.
    const Before before = snapshot();
    // The empty case is tested first, because reading *back from an empty optional is undefined.
    if (!(!back ? m_document.takeBack() : *back ? m_document.undo() : m_document.redo()))
        return;
    m_input->forgetDesiredX();
    announce(before);
    ensureCaretVisible();
    emit textEdited();
}

void ExactTextView::deleteSelection()
{
    // The ends are read after the preparation, in case a slot has moved the selection.
    if (hasSelection() && prepareUserEdit())
        userReplace(selectionStart().at, selectionEnd().at, {}, EditHistory::Kind::Other);
}

// ---- Caret and selection ---------------------------------------------------------

void ExactTextView::setSelection(TextPos anchor, TextPos caret)
{
    const TextPos oldCaret = m_caret;
    const TextPos oldAnchor = m_anchor;
    m_anchor = TextPos{exact_text::snap(text(), anchor.at)};
    m_caret = TextPos{exact_text::snap(text(), caret.at)};
    // moveCaret() leaves the desired x alone, so a caller there that wants it dropped must do so
    // itself. Unlike moveCaret(), this function does not scroll to the caret either.
    m_input->forgetDesiredX();
    caretChanged(oldCaret, oldAnchor);
}

void ExactTextView::moveCaret(TextPos to, bool select)
{
    const TextPos oldCaret = m_caret;
    const TextPos oldAnchor = m_anchor;
    m_caret = TextPos{exact_text::snap(text(), to.at)};
    // Takes the snapped caret rather than `to`, so that both are equal and no selection is left.
    if (!select)
        m_anchor = m_caret;
    caretChanged(oldCaret, oldAnchor);
    ensureCaretVisible();
    // A selection made with the mouse is offered once, when the button goes up.
    if (select && !m_pointer->isSelecting())
        publishSelection(true);
}

// Compares the old places with the current ones, so callers set the members first. Swapping caret
// 3 and anchor 7 keeps the range 3 to 7: caretMoved is raised, selectionChanged is not.
void ExactTextView::caretChanged(TextPos oldCaret, TextPos oldAnchor)
{
    if (oldCaret == m_caret && oldAnchor == m_anchor)
        return;
    restartBlink();
    // A caret that moves with no selection before or after changes no selection.
    const bool selectionMoved =
        (oldCaret != oldAnchor || hasSelection())
        && (std::min(oldCaret, oldAnchor) != selectionStart() || std::max(oldCaret, oldAnchor) != selectionEnd());
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, static_cast<int>(m_caret.at));
        QAccessible::updateAccessibility(&moved);
        if (selectionMoved) {
            QAccessibleTextSelectionEvent selected(this, static_cast<int>(selectionStart().at),
                                                   static_cast<int>(selectionEnd().at));
            selected.setCursorPosition(static_cast<int>(m_caret.at));
            QAccessible::updateAccessibility(&selected);
        }
    }
    if (selectionMoved)
        emit selectionChanged();
    if (oldCaret != m_caret)
        emit caretMoved();
    // The application has one input method, which serves the focused widget, so a view without
    // focus must not report its caret.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition | Qt::ImAnchorPosition
                                               | Qt::ImSurroundingText | Qt::ImCurrentSelection);
}

void ExactTextView::selectAll()
{
    // Selecting is no edit, so this works in a read-only view too. The size is read afterwards, as
    // a completed paste can lengthen the text.
    prepareInput();
    setSelection(TextPos{0}, TextPos{text().size()});
    publishSelection();
}

void ExactTextView::restartBlink()
{
    m_caretShown = true;
    // The flash time covers one full cycle: 1000 ms gives 500 on and 500 off. Zero or less means a
    // steady caret, and 1 would halve to a timer of 0 ms that fires without pause.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash >= 2)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void ExactTextView::timerEvent(QTimerEvent *event)
{
    // The pointer part sees the tick first. Ticks that belong neither to it nor to the blinking go
    // to the base class.
    if (m_pointer->timerTick(event->timerId()))
        return;
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    // Repaints the caret's rectangle with one pixel more on either side, not the whole view, as
    // this runs at each blink.
    viewport()->update(caretRect().adjusted(-1, 0, 1, 0));
}

void ExactTextView::focusInEvent(QFocusEvent *event)
{
    restartBlink();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void ExactTextView::focusOutEvent(QFocusEvent *event)
{
    // Stops the timer directly, since restartBlink() would show the caret again.
    m_blink.stop();
    m_caretShown = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}
