// The exact text view: input, painting and scrolling over the exact text.
#include "main_window/text_view/exact_text_view.h"

#include "main_window/text_view/exact_clipboard.h"
#include "main_window/text_view/exact_text_accessible.h"
#include "main_window/text_view/invisible_marks.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDrag>
#include <QDropEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTextLine>
#include <QToolTip>

#include <algorithm>
#include <cmath>

// Keeps a text as UTF-16 units and lets the user read, select and edit it, drawing labelled boxes
// over the units that count as marks. Edits from keys, pastes, drops, input methods, undo and
// program writes meet in applyReplace, which changes the text, rewraps it, drops the shaped lines
// and moves the caret. Its callers take a snapshot first, then record the edit, then announce what
// differs. Wrapping is done in slices, so code that needs a true line number must push the wrap
// far enough first, and that can move the scroll bar. User edits stop at a read-only view and end
// in the Change signal; program writes do neither.
const QString ExactTextView::ExactMimeType = exact_clipboard::ExactMimeType;

namespace {

// Borrows the string's units without copying them, so the view is good only while that string
// lives unchanged. Callers here hold the string in a local variable until the edit is done.
std::u16string_view ToView(const QString &s)
{
    return {reinterpret_cast<const char16_t *>(s.utf16()), static_cast<std::size_t>(s.size())};
}

// Copies the units with an explicit length, so a zero unit in the middle does not cut the text
// short and nothing is converted on the way.
QString ToQString(std::u16string_view s)
{
    return QString(reinterpret_cast<const QChar *>(s.data()), static_cast<qsizetype>(s.size()));
}

// What a key's text may put in the text: nothing that is a control character (the
// text of Ctrl+letter combinations, Escape, Tab...).
bool IsTypable(const QString &text)
{
    // A key such as Shift alone carries no text, and accepting it would turn the key press into an
    // empty edit.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // One control character rejects the whole text. The test looks at single units, and a
        // surrogate half is not in the control category, so characters outside the basic plane
        // pass.
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Positions run from 0 to size inclusive, as the end of the text is a place for the caret too: 12
// in a text of 10 units becomes 10, not 9.
std::size_t Clamp(std::size_t value, std::size_t size)
{
    return std::min(value, size);
}

} // namespace

// Fonts and line height are set before relayoutAll, which measures with them: the wrap needs the
// font, and the scroll bar's page is the viewport height divided by the line height.
ExactTextView::ExactTextView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    InstallExactTextAccessibility();
    // A bar that came and went would change the viewport's width with the number of lines, and a
    // new width makes resizeEvent wrap the whole text again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // With compression Qt may join several key presses into one event. keyPressEvent records an
    // event of one unit as Typing and a longer one as Other, so joined presses would land in the
    // undo history differently.
    setAttribute(Qt::WA_KeyCompression, false);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The bar's value is a line number, not a pixel offset, so one step is one line.
    verticalScrollBar()->setSingleStep(1);
    m_lines.setFont(font());
    m_layouts.setFont(font());
    // Rounded up to whole pixels so that rows stack on integer positions without overlapping: a
    // font 15.2 high gives rows of 16.
    m_lineHeight = static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
    relayoutAll();
}

ExactTextView::~ExactTextView() = default;

bool ExactTextView::isMark(char16_t unit)
{
    return marks::IsMark(unit);
}

QString ExactTextView::mnemonic(char16_t unit)
{
    return marks::Label(unit);
}

QColor ExactTextView::flagColour()
{
    return QColor(0, 120, 215);
}

QSize ExactTextView::sizeHint() const
{
    return {256, 192};
}

QSize ExactTextView::minimumSizeHint() const
{
    return {50, 50};
}

// Stops the user's edits, undo and redo included; programWrite does not look at this flag, so the
// owner can still write. The repaint is needed because the caret is not drawn in a read-only view.
void ExactTextView::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}

// ---- The text --------------------------------------------------------------------

void ExactTextView::applyReplace(std::size_t begin, std::size_t end, std::u16string_view with,
                                 std::optional<std::size_t> caretAfter, std::u16string *owned)
{
    // Expects begin <= end <= the text's size and does no clamping itself. It neither records
    // history nor emits Change; that is for the caller, after this returns. The removed text has
    // to be copied here, before the text changes, and the copies are made only when an
    // accessibility client is there to get them.
    const QString removedForAccessibility
        = QAccessible::isActive() ? ToQString(std::u16string_view(m_text).substr(begin, end - begin)) : QString();
    const QString insertedForAccessibility = QAccessible::isActive() ? ToQString(with) : QString();
    // A long program write leaves the count to the next look at it: the box it writes is
    // the destination, whose count nobody asks for while it is.
    constexpr std::size_t CountNowUpTo = 4096;
    // The count is kept up to date by the difference of the edit. Once it is stale there is
    // nothing to adjust, as flaggedCount will count from scratch.
    if (m_flagTest && !m_flagCountStale) {
        // Edits that place the caret, the user's own, are counted at once whatever their size. A
        // program write that replaces 3000 units by 2000 touches 5000, which is over 4096, and
        // marks the count stale instead.
        if (!caretAfter && end - begin + with.size() > CountNowUpTo) {
            m_flagCountStale = true;
        } else {
            // Reads the units about to go, so it must run before the text is replaced.
            for (std::size_t i = begin; i < end; ++i)
                m_flaggedCount -= (*m_flagTest)[m_text[i]] ? 1 : 0;
            for (const char16_t u : with)
                m_flaggedCount += (*m_flagTest)[u] ? 1 : 0;
        }
    }
    // The view stays on the same text when the change lies wholly above it.
    const LineNo top = firstVisibleLine();
    const bool above = top.index > 0 && end < lineStart(top).at;

    // Edits add up to one changed stretch, kept as the lengths of the untouched start and end. The
    // end is measured backwards, so it stays true when the length changes: replacing [4, 6) of 10
    // units by 4 gives 4 and 4; a later deletion of [2, 3) in the 12 units lowers the start to 2
    // and leaves the end at 4.
    if (!m_changed) {
        m_changed = true;
        m_unchangedPrefix = begin;
        m_unchangedSuffix = m_text.size() - end;
    } else {
        m_unchangedPrefix = std::min(m_unchangedPrefix, begin);
        m_unchangedSuffix = std::min(m_unchangedSuffix, m_text.size() - end);
    }
    if (owned && begin == 0 && end == m_text.size())
        m_text.swap(*owned); // *owned is the old text now; only the length of `with` is used after this
    else
        m_text.replace(begin, end - begin, with);
    // The lines take the new text with the old and new lengths of the stretch. Layouts shaped from
    // the old text must go before anything below asks for one, such as a caret rectangle.
    const VisualLines::Change change = m_lines.edited(m_text, begin, end - begin, with.size());
    m_layouts.clear();

    // Signed, because an edit that removes more than it inserts moves later positions back.
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(with.size()) - static_cast<std::ptrdiff_t>(end - begin);
    auto follow = [&](TextPos p) {
        // Positions at or after the end move with the text behind them: when [4, 6) becomes 5
        // units, 9 becomes 12. A bare insertion at the position itself is the exception, and
        // leaves the position in front of the new text.
        if (p.at >= end && !(p.at == begin && end == begin))
            return TextPos{static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p.at) + delta)};
        if (p.at <= begin)
            return p;
        // A position inside the replaced stretch stays where it was unless the new text is too
        // short for it: with [4, 8) replaced by one unit, 7 becomes 5.
        return TextPos{std::min(p.at, begin + with.size())};
    };
    // Snapped against the new text, since an edit can join units on its two sides that stood apart
    // before. Without a given caret, both ends of the selection follow the text, so a program
    // write does not drag the user's caret along.
    if (caretAfter) {
        m_caret = m_anchor = TextPos{exact_text::Snap(m_text, *caretAfter)};
    } else {
        m_caret = TextPos{exact_text::Snap(m_text, follow(m_caret).at)};
        m_anchor = TextPos{exact_text::Snap(m_text, follow(m_anchor).at)};
    }
    // Marked positions count from 1, as the look-up of i + 1 in paintEvent shows. A position equal
    // to the new size therefore still names the last unit: with 10 units left, 10 stays and 11
    // goes.
    if (!m_marked.empty()) {
        // Positions of the owner's marks no longer name the same characters; the owner
        // sets them again after its next look at the text.
        m_marked.erase(std::remove_if(m_marked.begin(), m_marked.end(), [&](std::size_t p) { return p > m_text.size(); }),
                       m_marked.end());
    }

    QScrollBar *scroll = verticalScrollBar();
    // Read before updateScrollBar, because a shorter range can pull the bar's value down by
    // itself.
    const int oldTop = scroll->value();
    updateScrollBar();
    if (above) {
        const long moved = static_cast<long>(change.added) - static_cast<long>(change.removed);
        scroll->setValue(static_cast<int>(std::max<long>(0, oldTop + moved)));
    }
    viewport()->update();

    // Sent last, when the text and the caret are already the new ones, because a screen reader may
    // ask for them while it handles the event.
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent update(this, static_cast<int>(begin), removedForAccessibility, insertedForAccessibility);
        update.setCursorPosition(static_cast<int>(m_caret.at));
        QAccessible::updateAccessibility(&update);
    }
}

// Gives the edits since the last call as one range and starts over, so it has to have a single
// consumer. For 10 units of which [4, 6) became 4 units, the result is 4, 8, 6, 10: the start, the
// end in the new text, the end in the old text and the old size.
std::optional<ExactTextView::ChangedRange> ExactTextView::takeChangedRange()
{
    const std::size_t oldSize = m_sizeAtTake;
    m_sizeAtTake = m_text.size();
    if (!m_changed)
        return std::nullopt;
    m_changed = false;
    // Edits that met in the middle can leave the unchanged ends overlapping.
    const std::size_t prefix = std::min(m_unchangedPrefix, std::min(oldSize, m_text.size()));
    const std::size_t suffix = std::min({m_unchangedSuffix, m_text.size() - prefix, oldSize - prefix});
    return ChangedRange{prefix, m_text.size() - suffix, oldSize - suffix, oldSize};
}

// Writes only the middle that differs, so the undo record, the rewrap and the reported change stay
// small and a caret outside that middle keeps its text. From "abcd" to "abXd" the write is [2, 3)
// with "X".
void ExactTextView::setText(std::u16string_view text)
{
    if (text == m_text)
        return;
    const std::size_t prefix = exact_text::CommonPrefix(m_text, text);
    // The cap keeps the common end from overlapping the common start. From "aa" to "aaa" the start
    // takes 2, which leaves 0 for the end and gives an insertion at 2; without the cap the end
    // would take 2 as well and the range would run backwards.
    const std::size_t suffix = exact_text::CommonSuffix(m_text, text, std::min(m_text.size(), text.size()) - prefix);
    writeRange(TextPos{prefix}, TextPos{m_text.size() - suffix}, text.substr(prefix, text.size() - suffix - prefix));
}

// To be taken before the text or the history changes; announce compares the state afterwards with
// it.
ExactTextView::Before ExactTextView::snapshot() const
{
    return {m_history.canUndo(), m_history.canRedo(), m_caret, m_anchor};
}

// Has to run after the edit is recorded, otherwise the availability of undo would be compared too
// early and its signal missed.
void ExactTextView::announce(const Before &before)
{
    historyChanged(before.hadUndo, before.hadRedo);
    caretChanged(before.caret, before.anchor);
}

// Change goes out last, so its listeners find text, history, caret and scroll position settled.
// Program writes call announce directly, and so an owner that writes in answer to Change does not
// set it off again.
void ExactTextView::userEditDone(const Before &before)
{
    m_desiredX = -1;
    announce(before);
    ensureCaretVisible();
    emit Change();
}

void ExactTextView::writeRange(TextPos from, TextPos to, std::u16string_view with)
{
    programWrite(from, to, with, nullptr);
}

// Takes the string's storage over if the write covers the whole text; for a part, the units are
// copied and the caller's string stays as it was.
void ExactTextView::writeRange(TextPos from, TextPos to, std::u16string &&with)
{
    programWrite(from, to, with, &with);
}

void ExactTextView::programWrite(TextPos from, TextPos to, std::u16string_view with, std::u16string *owned)
{
    const std::size_t begin = std::min(from.at, m_text.size());
    // A range given backwards becomes an insertion at its first position: from 8 to 5 in a text of
    // 20 units inserts at 8 and removes nothing.
    const std::size_t end = std::clamp(to.at, begin, m_text.size());
    if (begin == end && with.empty())
        return;
    const Before before = snapshot();
    // A write of the whole text takes the new one over and keeps the old one for undo,
    // copying neither.
    const bool whole = owned && begin == 0 && end == m_text.size();
    // For a whole write the removed text is left empty here and filled in after applyReplace,
    // which has by then swapped the old text into *owned.
    TextEdit edit{begin, whole ? std::u16string() : m_text.substr(begin, end - begin), with.size(), {}};
    applyReplace(begin, end, with, std::nullopt, whole ? owned : nullptr);
    if (whole)
        edit.removed = std::move(*owned);
    m_history.record(EditHistory::Kind::ProgramWrite, std::move(edit));
    announce(before);
}

// The way in for the user's edits other than undo and redo. It leaves the caret behind the
// inserted text. A read-only view, or an edit that would remove and insert nothing, returns before
// anything is recorded or signalled.
void ExactTextView::userReplace(std::size_t begin, std::size_t end, std::u16string_view with, EditHistory::Kind kind)
{
    if (m_readOnly)
        return;
    begin = Clamp(begin, m_text.size());
    end = std::clamp(end, begin, m_text.size());
    if (begin == end && with.empty())
        return;
    const Before before = snapshot();
    // The record holds the removed text but only the length of the inserted one, so it must be
    // built before the text changes.
    TextEdit edit{begin, m_text.substr(begin, end - begin), with.size(), {}};
    applyReplace(begin, end, with, begin + with.size());
    m_history.record(kind, std::move(edit));
    userEditDone(before);
}

void ExactTextView::replaceAsUser(TextPos begin, TextPos end, std::u16string_view with)
{
    userReplace(begin.at, end.at, with, EditHistory::Kind::Other);
}

// Signals only when availability flips, so a run of typing emits undoAvailable once and not per
// key.
void ExactTextView::historyChanged(bool hadUndo, bool hadRedo)
{
    if (hadUndo != m_history.canUndo())
        emit undoAvailable(m_history.canUndo());
    if (hadRedo != m_history.canRedo())
        emit redoAvailable(m_history.canRedo());
}

void ExactTextView::undoEdit()
{
    stepHistory(true);
}

void ExactTextView::redoEdit()
{
    stepHistory(false);
}

void ExactTextView::stepHistory(bool back)
{
    if (m_readOnly || !(back ? m_history.canUndo() : m_history.canRedo()))
        return;
    const Before before = snapshot();
    // The caret ends after the last edit of the step, as it would after typing it.
    const auto replace = [this](std::size_t p, std::size_t n, std::u16string_view with) {
        applyReplace(p, p + n, with, p + with.size());
    };
    // An edit's record has only the length of what it inserted, so undo is given a reader as well:
    // the inserted text has to be fetched while it is still there. Redo gets the writer alone.
    if (back)
        m_history.undo([this](std::size_t p, std::size_t n) { return m_text.substr(p, n); }, replace);
    else
        m_history.redo(replace);
    userEditDone(before);
}

// Kept sorted because paintEvent finds positions by binary search. The comparison is with the
// sorted list, so the same positions in another order count as new, which costs a sort and a
// repaint.
void ExactTextView::setMarkedPositions(const std::vector<std::size_t> &positions)
{
    if (positions == m_marked)
        return;
    m_marked = positions;
    std::sort(m_marked.begin(), m_marked.end());
    viewport()->update();
}

// Replaces the test and counts the present text afresh; an empty function turns flagging off. The
// test is called here and not again later, so one whose answer changes has to be set again.
void ExactTextView::setFlaggedUnits(std::function<bool(char16_t)> test)
{
    // A table of every unit: the test runs on each unit of a pasted 10 MiB text.
    m_flagTest.reset();
    if (test) {
        m_flagTest = std::make_unique<std::bitset<0x10000>>();
        // The counter is wider than a unit on purpose: a char16_t would wrap from 0xFFFF to 0 and
        // the loop would not end.
        for (unsigned u = 0; u < 0x10000; ++u)
            m_flagTest->set(u, test(static_cast<char16_t>(u)));
    }
    m_flaggedCount = 0;
    m_flagCountStale = false;
    if (m_flagTest) {
        for (const char16_t u : m_text)
            m_flaggedCount += (*m_flagTest)[u] ? 1 : 0;
    }
    viewport()->update();
}

// Does the recount that a long program write put off. The table is there whenever the count is
// stale: applyReplace sets the mark only with a test in place, and setFlaggedUnits clears it when
// the test changes.
std::size_t ExactTextView::flaggedCount() const
{
    if (m_flagCountStale) {
        m_flagCountStale = false;
        m_flaggedCount = 0;
        for (const char16_t u : m_text)
            m_flaggedCount += (*m_flagTest)[u] ? 1 : 0;
    }
    return m_flaggedCount;
}

std::optional<TextPos> ExactTextView::firstFlagged() const
{
    // Asking for the count first saves the scan of a text without flagged units, and settles a
    // stale count on the way.
    if (!m_flagTest || flaggedCount() == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < m_text.size(); ++i) {
        if ((*m_flagTest)[m_text[i]])
            return TextPos{i};
    }
    return std::nullopt;
}

std::u16string ExactTextView::selectedText() const
{
    return m_text.substr(selectionStart().at, selectionEnd().at - selectionStart().at);
}

// ---- Caret and selection ---------------------------------------------------------

void ExactTextView::setSelection(TextPos anchor, TextPos caret)
{
    // Unlike moveCaret this neither scrolls nor publishes the selection; callers that want either
    // do it themselves, as selectAll and the mouse release do. The old ends are kept for
    // caretChanged to compare with.
    const TextPos oldCaret = m_caret;
    const TextPos oldAnchor = m_anchor;
    m_anchor = TextPos{exact_text::Snap(m_text, anchor.at)};
    m_caret = TextPos{exact_text::Snap(m_text, caret.at)};
    m_desiredX = -1;
    caretChanged(oldCaret, oldAnchor);
}

// Moves the caret and brings it into view; with select the anchor stays, so the selection grows or
// shrinks. It leaves m_desiredX alone, since up and down moves come through here and must keep it.
void ExactTextView::moveCaret(TextPos to, bool select)
{
    const TextPos oldCaret = m_caret;
    const TextPos oldAnchor = m_anchor;
    m_caret = TextPos{exact_text::Snap(m_text, to.at)};
    if (!select)
        m_anchor = m_caret;
    caretChanged(oldCaret, oldAnchor);
    ensureCaretVisible();
    if (select)
        publishSelection();
}

// The one place that tells others about a moved caret or selection, given the ends from before the
// move; nothing is sent if both are where they were.
void ExactTextView::caretChanged(TextPos oldCaret, TextPos oldAnchor)
{
    if (oldCaret == m_caret && oldAnchor == m_anchor)
        return;
    restartBlink();
    // A caret that moves with no selection before or after changes no selection.
    const bool hadSelection = oldCaret != oldAnchor;
    // Compared in text order, not by caret and anchor. Turning a selection from anchor 3, caret 7
    // into anchor 7, caret 3 covers the same text, so it emits caretMoved but not
    // selectionChanged.
    const bool selectionMoved = (hadSelection || hasSelection())
                                && (std::min(oldCaret, oldAnchor) != selectionStart()
                                    || std::max(oldCaret, oldAnchor) != selectionEnd());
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
    // The platform's input method serves the focused widget, so a view without focus must not ask
    // it to query again.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition | Qt::ImAnchorPosition
                                               | Qt::ImSurroundingText | Qt::ImCurrentSelection);
}

// Goes through setSelection and not moveCaret, so the view stays where the user was reading
// instead of jumping to the end.
void ExactTextView::selectAll()
{
    setSelection(TextPos{0}, TextPos{m_text.size()});
    publishSelection();
}

// Fills the selection clipboard that a middle click pastes from, on platforms that have one. An
// empty selection leaves what was put there earlier.
void ExactTextView::publishSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setMimeData(exact_clipboard::ToMime(selectedText()), QClipboard::Selection);
}

// Shows the caret at once after a move, so it does not vanish while the user types. The style's
// flash time is a full cycle, so 1000 ms toggles every 500 ms; at 0 the caret stays steady and the
// timer must not start with an empty interval.
void ExactTextView::restartBlink()
{
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash >= 2)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

// Wraps a bounded amount further and keeps the view on its text. It is const because plain
// position queries have to run it, yet it can change the scroll bar and drop the shaped lines, so
// line numbers and layouts obtained before a call may be out of date after it.
void ExactTextView::wrapSlice(std::size_t budget) const
{
    const TextPos topText = lineStart(firstVisibleLine());
    const std::size_t topLine = firstVisibleLine().index;
    const VisualLines::Change change = m_lines.continueWrap(m_text, budget);
    if (change.removed == 0 && change.added == 0)
        return;
    updateScrollBar();
    // The view stays on the same text while the lines above it change.
    if (change.first.index <= topLine)
        verticalScrollBar()->setValue(static_cast<int>(m_lines.lineOf(topText).index));
    if (change.first.index <= firstVisibleLine().index + static_cast<std::size_t>(visibleLines())) {
        m_layouts.clear();
        viewport()->update();
    }
}

void ExactTextView::ensureExactAt(TextPos position) const
{
    // Until the wrap has passed the line after the one that shows the position.
    while (!m_lines.isComplete() && m_lines.exactLines().index > 0
           && m_lines.start(LineNo{m_lines.exactLines().index - 1}).at <= position.at)
        wrapSlice(VisualLines::SliceBudget);
}

void ExactTextView::ensureVisibleExact() const
{
    while (!m_lines.isComplete()
           && m_lines.exactLines().index <= firstVisibleLine().index + static_cast<std::size_t>(visibleLines()) + 1)
        wrapSlice(VisualLines::SliceBudget);
}

// Wraps the rest of the text while the caller waits, in the same slices as the other waits, so the
// scroll position is kept on the way.
void ExactTextView::finishLayout()
{
    while (!m_lines.isComplete())
        wrapSlice(VisualLines::SliceBudget);
}

void ExactTextView::timerEvent(QTimerEvent *event)
{
    // Other timer ids belong to the base class and go on to it.
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    updateCaretArea();
}

void ExactTextView::updateCaretArea()
{
    // One pixel wider on both sides, since the caret's x is rounded down to whole pixels.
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
    m_blink.stop();
    m_caretShown = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

// ---- Lines ------------------------------------------------------------------------

void ExactTextView::relayoutAll()
{
    // The top is remembered as a text position because line numbers mean something else after the
    // new wrap. Before the first wrap there are no lines, and firstVisibleLine would subtract 1
    // from a count of 0.
    const TextPos topText = m_lines.count().index > 0 ? lineStart(firstVisibleLine()) : TextPos{0};
    // resizeEvent works out the same width to see whether it changed, so the two formulas must
    // stay alike. With a margin of 4, a viewport 200 wide gives lines of 191.
    m_lines.setWidth(viewport()->width() - 2 * m_margin - 1);
    m_lines.reset(m_text);
    m_layouts.clear();
    updateScrollBar();
    // Only after the reset and the new range can the remembered text be turned back into a line
    // and the bar be set to it.
    verticalScrollBar()->setValue(static_cast<int>(m_lines.lineOf(topText).index));
    viewport()->update();
}

// The last value shows a full last page: 100 lines with 30 visible give 0 to 70, and fewer lines
// than rows give 0. The bar holds an int, so the count is worked out wider and then clamped.
void ExactTextView::updateScrollBar() const
{
    QScrollBar *scroll = verticalScrollBar();
    const int page = visibleLines();
    const auto lines = static_cast<long long>(m_lines.count().index);
    scroll->setRange(0, static_cast<int>(std::clamp<long long>(lines - page, 0, INT32_MAX)));
    scroll->setPageStep(page);
}

// Counts whole rows: a height of 192, a margin of 4 and rows of 16 give 11, and a partly shown
// twelfth is left out, which is why painting and wrapping add 1. It is at least 1, so a page is
// never an empty step.
int ExactTextView::visibleLines() const
{
    return std::max(1, (viewport()->height() - m_margin) / std::max(1, m_lineHeight));
}

// Capped at the last line, because the bar can still hold a value from before lines were removed.
// Needs at least one line to exist.
LineNo ExactTextView::firstVisibleLine() const
{
    return {std::min<std::size_t>(static_cast<std::size_t>(std::max(0, verticalScrollBar()->value())),
                                  m_lines.count().index - 1)};
}

// Settles the wrap up to the position before asking, as a line number read ahead of the wrap could
// change with the next slice.
LineNo ExactTextView::lineOfCaret(TextPos position) const
{
    ensureExactAt(position);
    return m_lines.lineOf(position);
}

// The result lives in the layout cache. Get the line number first, since lineOfCaret can wrap
// further and clear that cache, and do not keep the reference across an edit.
const QTextLayout &ExactTextView::layoutOf(LineNo line) const
{
    return m_layouts.layout(m_text, lineStart(line), lineContentEnd(line));
}

int ExactTextView::yOf(LineNo line) const
{
    return m_margin + (static_cast<int>(line.index) - static_cast<int>(firstVisibleLine().index)) * m_lineHeight;
}

qreal ExactTextView::xOf(TextPos position) const
{
    const LineNo line = lineOfCaret(position);
    const QTextLayout &layout = layoutOf(line);
    // A position within the line break counts as the end of the line's content: for a line from 20
    // whose content ends at 25, position 26 gives column 5.
    const int column = static_cast<int>(std::min(position.at, lineContentEnd(line).at) - lineStart(line).at);
    return m_margin + layout.lineAt(0).cursorToX(column);
}

// The nearest gap between characters to x, held within the line's content, so a click right of the
// text lands before the line break. The snap keeps the caret from splitting units that belong
// together.
TextPos ExactTextView::positionIn(LineNo line, qreal x) const
{
    const QTextLayout &layout = layoutOf(line);
    const int column = layout.lineAt(0).xToCursor(x - m_margin, QTextLine::CursorBetweenCharacters);
    const std::size_t at = std::min(lineStart(line).at + static_cast<std::size_t>(std::max(0, column)), lineContentEnd(line).at);
    return TextPos{exact_text::Snap(m_text, at)};
}

TextPos ExactTextView::positionAt(QPointF point) const
{
    // The lines on screen must be exact first, or the point would be matched with a line that the
    // next slice moves.
    ensureVisibleExact();
    // Rounds down, not towards zero, so a point above the viewport gives a line above the top one:
    // y = -5 with a margin of 4 and rows of 16 is row -1, which lets a drag select upwards. For y
    // = 2, inside the margin, the row is -1 as well and is raised to 0.
    long row = static_cast<long>(std::floor((point.y() - m_margin) / m_lineHeight));
    if (point.y() >= 0)
        row = std::max(0L, row); // the margin above the first line belongs to it
    const long line = std::clamp<long>(static_cast<long>(firstVisibleLine().index) + row, 0,
                                       static_cast<long>(m_lines.count().index) - 1);
    return positionIn(LineNo{static_cast<std::size_t>(line)}, point.x());
}

QRect ExactTextView::caretRect() const
{
    // Looked up before yOf, as finding the line can wrap further and move the scroll position that
    // yOf measures from.
    const LineNo line = lineOfCaret(m_caret);
    const int x = static_cast<int>(std::floor(xOf(m_caret)));
    const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    return QRect(x, yOf(line), width, m_lineHeight);
}

QRectF ExactTextView::unitRect(TextPos position) const
{
    const LineNo line = lineOfCaret(position);
    const TextPos end = lineContentEnd(line);
    const qreal y = yOf(line);
    const QTextLayout &layout = layoutOf(line);
    const int column = static_cast<int>(std::min(position.at, end.at) - lineStart(line).at);
    const qreal left = m_margin + layout.lineAt(0).cursorToX(column);
    if (position.at >= end.at) // a line break, or the end of the text
        return QRectF(left, y, QFontMetricsF(font()).averageCharWidth(), m_lineHeight);
    // Takes the whole character, however many units it has. In right-to-left text the end lies
    // left of the start, so edges of 40 and 32 must give a box at 32 that is 8 wide.
    const std::size_t units = exact_text::UnitsAfter(m_text, position.at);
    const qreal right = m_margin + layout.lineAt(0).cursorToX(column + static_cast<int>(units));
    return QRectF(std::min(left, right), y, std::abs(right - left), m_lineHeight);
}

void ExactTextView::ensureCaretVisible()
{
    const LineNo line = lineOfCaret(m_caret);
    QScrollBar *scroll = verticalScrollBar();
    const long top = scroll->value();
    const long page = visibleLines();
    const long at = static_cast<long>(line.index);
    if (at < top)
        scroll->setValue(static_cast<int>(at));
    else if (at >= top + page)
        scroll->setValue(static_cast<int>(at - page + 1));
}

// The bar's values are lines, so the offsets passed in are no pixel distances; painting takes the
// new first line from the bar itself.
void ExactTextView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void ExactTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const qreal width = viewport()->width() - 2 * m_margin - 1;
    // Only a new width needs a new wrap, which goes over the whole text; a new height merely
    // changes the page. The small tolerance absorbs rounding in the stored width.
    if (std::abs(width - m_lines.width()) > 0.01 || width < 1)
        relayoutAll();
    else
        updateScrollBar();
}

void ExactTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // The constructor's steps in the same order: both users of the font and the line height first,
    // then the wrap that relies on them.
    if (event->type() == QEvent::FontChange) {
        m_lines.setFont(font());
        m_layouts.setFont(font());
        m_lineHeight = static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
        relayoutAll();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
               || event->type() == QEvent::ActivationChange) {
        viewport()->update();
    }
}

TextPos ExactTextView::endOfLine(LineNo line) const
{
    // For a line that holds units 0 to 9 and wraps without a break, the result is 9 if the last
    // character is one unit. A line with a break, and the last line, give the true end of their
    // content.
    const TextPos end = lineContentEnd(line);
    // At a wrap the end of one line is the start of the next, where the caret would
    // show; stay before the last character instead.
    if (line.index + 1 < m_lines.count().index && !m_lines.endsInBreak(m_text, line) && end > lineStart(line))
        return TextPos{end.at - exact_text::UnitsBefore(m_text, end.at)};
    return end;
}

TextPos ExactTextView::verticalMove(TextPos from, long lines)
{
    const LineNo line = lineOfCaret(from);
    if (m_desiredX < 0)
        m_desiredX = xOf(from);
    const long target = static_cast<long>(line.index) + lines;
    if (target < 0)
        return lines < -1 ? TextPos{0} : from;
    if (target >= static_cast<long>(m_lines.count().index))
        return lines > 1 ? TextPos{m_text.size()} : from;
    return positionIn(LineNo{static_cast<std::size_t>(target)}, m_desiredX);
}

// ---- Keyboard ----------------------------------------------------------------------

bool ExactTextView::event(QEvent *event)
{
    // Accepting this event makes Qt deliver the key as an ordinary press instead of firing a
    // shortcut of the window, so keyPressEvent gets to handle it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        static const QKeySequence::StandardKey ours[] = {
            QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo,
            QKeySequence::SelectAll, QKeySequence::Delete, QKeySequence::DeleteStartOfWord,
            QKeySequence::DeleteEndOfWord, QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
            QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
            QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord, QKeySequence::SelectStartOfDocument,
            QKeySequence::SelectEndOfDocument, QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine};
        for (const QKeySequence::StandardKey standard : ours) {
            if (key->matches(standard)) {
                event->accept();
                return true;
            }
        }
        // Ctrl+Y is not the standard redo key on every platform, so it is named here and again in
        // keyPressEvent; change both together. Plain typable keys are claimed too, or a one-letter
        // shortcut in the window would swallow typing.
        if ((key->key() == Qt::Key_Y && key->modifiers() == Qt::ControlModifier)
            || (IsTypable(key->text()) && !(key->modifiers() & Qt::ControlModifier))) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// The order of the branches matters: commands and moves come first and work in a read-only view,
// then the read-only test stops the key, and below it come the branches that edit. Undo, redo, cut
// and paste stand above the test and check the flag in their own methods.
void ExactTextView::keyPressEvent(QKeyEvent *event)
{
    using K = QKeySequence;
    const TextPos caret = m_caret;
    const std::size_t n = m_text.size();
    auto moveTo = [&](TextPos to, bool select) {
        if (!select)
            m_desiredX = -1;
        moveCaret(to, select);
        event->accept();
    };
    // verticalMove has just stored the x to keep. moveCaret emits signals, and a listener that
    // calls setSelection would make the view forget it, so it is put back afterwards.
    auto keepX = [&](TextPos to, bool select) {
        const qreal x = m_desiredX;
        moveCaret(to, select);
        m_desiredX = x;
        event->accept();
    };

    if (event->matches(K::Undo)) {
        undoEdit();
    } else if (event->matches(K::Redo) || (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier)) {
        redoEdit();
    } else if (event->matches(K::Copy)) {
        copy();
    } else if (event->matches(K::Cut)) {
        cut();
    } else if (event->matches(K::Paste)) {
        paste();
    } else if (event->matches(K::SelectAll)) {
        selectAll();
    } else if (event->matches(K::MoveToNextChar) || event->matches(K::SelectNextChar)) {
        const bool select = event->matches(K::SelectNextChar);
        // Without Shift an arrow key first collapses a selection to its edge: with 3 to 7
        // selected, Right goes to 7 and Left to 3, wherever the caret was.
        moveTo(hasSelection() && !select ? selectionEnd() : TextPos{caret.at + exact_text::UnitsAfter(m_text, caret.at)}, select);
    } else if (event->matches(K::MoveToPreviousChar) || event->matches(K::SelectPreviousChar)) {
        const bool select = event->matches(K::SelectPreviousChar);
        moveTo(hasSelection() && !select ? selectionStart() : TextPos{caret.at - exact_text::UnitsBefore(m_text, caret.at)}, select);
    } else if (event->matches(K::MoveToNextWord) || event->matches(K::SelectNextWord)) {
        moveTo(TextPos{exact_text::NextWordStart(m_text, caret.at)}, event->matches(K::SelectNextWord));
    } else if (event->matches(K::MoveToPreviousWord) || event->matches(K::SelectPreviousWord)) {
        moveTo(TextPos{exact_text::PreviousWordStart(m_text, caret.at)}, event->matches(K::SelectPreviousWord));
    } else if (event->matches(K::MoveToNextLine) || event->matches(K::SelectNextLine)) {
        keepX(verticalMove(caret, 1), event->matches(K::SelectNextLine));
    } else if (event->matches(K::MoveToPreviousLine) || event->matches(K::SelectPreviousLine)) {
        keepX(verticalMove(caret, -1), event->matches(K::SelectPreviousLine));
    } else if (event->matches(K::MoveToNextPage) || event->matches(K::SelectNextPage)) {
        // The view scrolls by the same page as the caret, which keeps the caret on its row; the
        // visibility check in moveCaret then corrects only what the ends of the text prevent.
        const int page = visibleLines();
        const TextPos to = verticalMove(caret, page);
        verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
        keepX(to, event->matches(K::SelectNextPage));
    } else if (event->matches(K::MoveToPreviousPage) || event->matches(K::SelectPreviousPage)) {
        const int page = visibleLines();
        const TextPos to = verticalMove(caret, -page);
        verticalScrollBar()->setValue(verticalScrollBar()->value() - page);
        keepX(to, event->matches(K::SelectPreviousPage));
    } else if (event->matches(K::MoveToStartOfLine) || event->matches(K::SelectStartOfLine)
               || event->matches(K::MoveToStartOfBlock) || event->matches(K::SelectStartOfBlock)) {
        const bool select = event->matches(K::SelectStartOfLine) || event->matches(K::SelectStartOfBlock);
        moveTo(lineStart(lineOfCaret(caret)), select);
    } else if (event->matches(K::MoveToEndOfLine) || event->matches(K::SelectEndOfLine)
               || event->matches(K::MoveToEndOfBlock) || event->matches(K::SelectEndOfBlock)) {
        const bool select = event->matches(K::SelectEndOfLine) || event->matches(K::SelectEndOfBlock);
        moveTo(endOfLine(lineOfCaret(caret)), select);
    } else if (event->matches(K::MoveToStartOfDocument) || event->matches(K::SelectStartOfDocument)) {
        moveTo(TextPos{0}, event->matches(K::SelectStartOfDocument));
    } else if (event->matches(K::MoveToEndOfDocument) || event->matches(K::SelectEndOfDocument)) {
        moveTo(TextPos{n}, event->matches(K::SelectEndOfDocument));
    } else if (m_readOnly) {
        // Ignored rather than swallowed, so that the parent widget can use the key.
        event->ignore();
        return;
    } else if (event->matches(K::InsertParagraphSeparator) || event->matches(K::InsertLineSeparator)) {
        // Shift+Enter too: a line break is CR LF.
        userReplace(selectionStart().at, selectionEnd().at, u"\r\n", EditHistory::Kind::Other);
    } else if (event->matches(K::DeleteStartOfWord)) {
        if (hasSelection())
            deleteSelection();
        else
            userReplace(exact_text::PreviousWordStart(m_text, caret.at), caret.at, u"", EditHistory::Kind::Other);
    } else if (event->matches(K::DeleteEndOfWord)) {
        if (hasSelection())
            deleteSelection();
        else
            userReplace(caret.at, exact_text::NextWordStart(m_text, caret.at), u"", EditHistory::Kind::Other);
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        // The step is the length of the character before the caret and not 1, so a key press does
        // not leave half of one behind. At position 0 there is nothing to take.
        if (hasSelection())
            deleteSelection();
        else if (caret.at > 0)
            userReplace(caret.at - exact_text::UnitsBefore(m_text, caret.at), caret.at, u"", EditHistory::Kind::Backspace);
    } else if (event->matches(K::Delete)) {
        if (hasSelection())
            deleteSelection();
        else if (caret.at < n)
            userReplace(caret.at, caret.at + exact_text::UnitsAfter(m_text, caret.at), u"", EditHistory::Kind::Delete);
    } else if (IsTypable(event->text()) && (!(event->modifiers() & Qt::ControlModifier) || (event->modifiers() & Qt::AltModifier))) {
        // AltGr arrives as Ctrl+Alt on some platforms, which is why Ctrl alone blocks typing but
        // Ctrl with Alt does not.
        const QString typed = event->text();
        // Only one unit typed without a selection counts as Typing. A surrogate pair is two units,
        // and typing over a selection also removes text, so both are recorded as Other.
        const bool single = typed.size() == 1 && !hasSelection();
        userReplace(selectionStart().at, selectionEnd().at, ToView(typed),
                    single ? EditHistory::Kind::Typing : EditHistory::Kind::Other);
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void ExactTextView::deleteSelection()
{
    if (!hasSelection())
        return;
    userReplace(selectionStart().at, selectionEnd().at, u"", EditHistory::Kind::Other);
}

// Without a selection the clipboard keeps what it had.
void ExactTextView::copy()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setMimeData(exact_clipboard::ToMime(selectedText()));
}

void ExactTextView::cut()
{
    // Tested before the copy, so a cut in a read-only view leaves the clipboard alone as well.
    if (!hasSelection() || m_readOnly)
        return;
    copy();
    deleteSelection();
}

void ExactTextView::paste()
{
    insertFromMime(QGuiApplication::clipboard()->mimeData());
}

void ExactTextView::insertFromMime(const QMimeData *data)
{
    // Shared by paste and the middle click. Data that yields no text changes nothing, while an
    // empty text that is present still replaces the selection and so deletes it.
    if (m_readOnly)
        return;
    const std::optional<std::u16string> units
        = exact_clipboard::From(data, m_pasteMode == PasteMode::NormalizeLineBreaks);
    if (!units)
        return;
    userReplace(selectionStart().at, selectionEnd().at, *units, EditHistory::Kind::Other);
}

// ---- Input methods -----------------------------------------------------------------

void ExactTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (m_readOnly) {
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    const QString preedit = event->preeditString();
    // A commit replaces the selection, or without one the stretch the input method names relative
    // to the caret: at caret 10, a start of -3 with length 3 is [7, 10). An empty commit with a
    // length deletes that stretch.
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        std::size_t from = selectionStart().at;
        std::size_t to = selectionEnd().at;
        if (!hasSelection()) {
            // Signed, since the start is usually negative and may reach past the text: caret 2
            // with -5 is clamped to 0.
            const long start = static_cast<long>(m_caret.at) + event->replacementStart();
            from = static_cast<std::size_t>(std::clamp<long>(start, 0, static_cast<long>(m_text.size())));
            to = std::min(from + static_cast<std::size_t>(std::max(0, event->replacementLength())), m_text.size());
            // The start steps back out of a character it falls into and the end is snapped as
            // well, so the replacement does not leave part of a character behind.
            from = exact_text::IsInsideUnit(m_text, from) ? from - 1 : from;
            to = exact_text::Snap(m_text, to);
        }
        userReplace(from, to, ToView(commit), EditHistory::Kind::Other);
    } else if (!preedit.isEmpty() && m_preedit.isEmpty() && hasSelection()) {
        // A composition that starts over a selection replaces it. An event with neither
        // preedit nor commit (a cancelled composition, a focus change) changes nothing.
        deleteSelection();
    }
    // The composition is kept beside the text and taken anew from each event, so an event without
    // one ends it. It is not in the history, the counts or the saved positions until it is
    // committed.
    m_preedit = preedit;
    // Unless an attribute places it, the cursor stands behind the composition.
    m_preeditCursor = static_cast<int>(preedit.size());
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = std::clamp(attribute.start, 0, static_cast<int>(preedit.size()));
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid() && attribute.length > 0)
                m_preeditFormats.append({attribute.start, attribute.length, format});
        }
    }
    if (!m_preedit.isEmpty() && m_preeditFormats.isEmpty()) {
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        // An input method that sends no formats still gets its composition underlined, so it can
        // be told from committed text.
        m_preeditFormats.append({0, static_cast<int>(m_preedit.size()), underline});
    }
    viewport()->update();
    ensureCaretVisible();
    event->accept();
}

QVariant ExactTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Input methods are shown the caret's line as the surrounding text, so the cursor and anchor
    // positions count from that line's start: a caret at 46 in a line from 40 is 6. An anchor
    // outside the line is moved to its nearer end.
    const LineNo line = lineOfCaret(m_caret);
    const std::size_t lineBegin = lineStart(line).at;
    const std::size_t lineEnd = lineContentEnd(line).at;
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
        // The caret's rectangle is in viewport coordinates, while the query is answered for the
        // whole widget, frame included.
        return QRectF(caretRect().translated(viewport()->pos()));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return static_cast<int>(m_caret.at - lineBegin);
    case Qt::ImAnchorPosition:
        return static_cast<int>(std::clamp(m_anchor.at, lineBegin, lineEnd) - lineBegin);
    case Qt::ImSurroundingText:
        return ToQString(std::u16string_view(m_text).substr(lineBegin, lineEnd - lineBegin));
    case Qt::ImCurrentSelection:
        return ToQString(selectedText());
    case Qt::ImAbsolutePosition:
        return static_cast<qlonglong>(m_caret.at);
    case Qt::ImTextBeforeCursor: {
        // At most 1000 units on either side are handed out, so a query does not copy a long text:
        // at caret 2500 the text before it starts at 1500.
        const std::size_t from = m_caret.at > 1000 ? m_caret.at - 1000 : 0;
        return ToQString(std::u16string_view(m_text).substr(from, m_caret.at - from));
    }
    case Qt::ImTextAfterCursor:
        return ToQString(std::u16string_view(m_text).substr(m_caret.at, 1000));
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImReadOnly:
        return m_readOnly;
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- Mouse -------------------------------------------------------------------------

void ExactTextView::mousePressEvent(QMouseEvent *event)
{
    const TextPos at = positionAt(event->position());
    if (event->button() == Qt::MiddleButton) {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection() && !m_readOnly) {
            // The caret is set first because insertFromMime writes over the selection; the text
            // then goes in where the click was.
            setCaret(at);
            insertFromMime(clipboard->mimeData(QClipboard::Selection));
        }
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressPoint = event->position().toPoint();
    // The press after a double click arrives as an ordinary one, so a triple click is recognised
    // by its time and distance from the double click.
    const bool tripleClick = m_lastDoubleClick >= 0
                             && QDateTime::currentMSecsSinceEpoch() - m_lastDoubleClick
                                    < QGuiApplication::styleHints()->mouseDoubleClickInterval()
                             && (m_pressPoint - m_doubleClickPoint).manhattanLength()
                                    < QApplication::startDragDistance();
    // Cleared on each left press, so a fourth quick click does not count as triple again.
    m_lastDoubleClick = -1;
    if (tripleClick) {
        std::size_t begin = 0;
        std::size_t end = 0;
        exact_text::LineAround(m_text, at.at, begin, end);
        m_selectUnit = Unit::Line;
        // The line's two ends are kept so that a drag that goes on from here selects by whole
        // lines around them.
        m_selectOrigin = TextPos{begin};
        m_selectOriginEnd = TextPos{end};
        setSelection(TextPos{begin}, TextPos{end});
        m_mouseSelecting = true;
        event->accept();
        return;
    }
    // A press inside the selection may begin a drag, so the selection must stay for now;
    // mouseReleaseEvent places the caret if no drag follows. A press exactly at the selection's
    // end is outside it and starts a new selection.
    if (hasSelection() && at >= selectionStart() && at < selectionEnd() && !(event->modifiers() & Qt::ShiftModifier)) {
        m_mayDrag = true;
        event->accept();
        return;
    }
    m_selectUnit = Unit::Character;
    m_mouseSelecting = true;
    m_desiredX = -1;
    moveCaret(at, (event->modifiers() & Qt::ShiftModifier) != 0);
    event->accept();
}

void ExactTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (m_mayDrag) {
        if ((event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the drag starts, because startDrag does not return until the drag is
            // over and events keep arriving meanwhile.
            m_mayDrag = false;
            startDrag();
        }
        return;
    }
    if (!m_mouseSelecting)
        return;
    // Past the top or bottom edge: scroll a line at a time.
    QScrollBar *scroll = verticalScrollBar();
    if (event->position().y() < 0)
        scroll->setValue(scroll->value() - 1);
    else if (event->position().y() > viewport()->height())
        scroll->setValue(scroll->value() + 1);
    // Taken after the scroll, so the selection reaches the line that has just come into view.
    const TextPos at = positionAt(event->position());
    if (m_selectUnit == Unit::Character) {
        const TextPos anchor = m_anchor;
        moveCaret(at, true);
        m_anchor = anchor;
        return;
    }
    std::size_t begin = at.at;
    std::size_t end = at.at;
    if (m_selectUnit == Unit::Word)
        exact_text::WordAround(m_text, at.at, begin, end);
    else
        exact_text::LineAround(m_text, at.at, begin, end);
    // The word or line first clicked stays selected whichever way the pointer goes. With the
    // origin 10 to 15, a word at 3 to 7 gives anchor 15 and caret 3, a word at 20 to 24 gives
    // anchor 10 and caret 24, and inside the origin it stays 10 to 15.
    if (begin < m_selectOrigin.at)
        setSelection(m_selectOriginEnd, TextPos{begin});
    else
        setSelection(m_selectOrigin, TextPos{std::max(end, m_selectOriginEnd.at)});
}

void ExactTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_mayDrag) {
        // A click inside the selection without a drag places the caret.
        m_mayDrag = false;
        moveCaret(positionAt(event->position()), false);
    }
    if (m_mouseSelecting) {
        m_mouseSelecting = false;
        // Word and line selections are made by setSelection, which does not publish, so the
        // finished selection reaches the selection clipboard here.
        publishSelection();
    }
    event->accept();
}

void ExactTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const TextPos at = positionAt(event->position());
    std::size_t begin = 0;
    std::size_t end = 0;
    exact_text::WordAround(m_text, at.at, begin, end);
    m_selectUnit = Unit::Word;
    m_selectOrigin = TextPos{begin};
    m_selectOriginEnd = TextPos{end};
    m_mouseSelecting = true;
    // The first press of the pair may have landed in a selection and armed a drag; the word
    // selection takes its place.
    m_mayDrag = false;
    setSelection(TextPos{begin}, TextPos{end});
    // Remembered for mousePressEvent, which needs the time and the place to recognise a third
    // click.
    m_lastDoubleClick = QDateTime::currentMSecsSinceEpoch();
    m_doubleClickPoint = event->position().toPoint();
    event->accept();
}

void ExactTextView::startDrag()
{
    // Noted before the drag, as a drop into this view changes the selection while exec runs.
    const std::size_t begin = selectionStart().at;
    const std::size_t end = selectionEnd().at;
    auto *drag = new QDrag(this);
    drag->setMimeData(exact_clipboard::ToDragMime(selectedText(), this));
    const Qt::DropActions allowed = m_readOnly ? Qt::CopyAction : (Qt::CopyAction | Qt::MoveAction);
    const Qt::DropAction done = drag->exec(allowed, m_readOnly ? Qt::CopyAction : Qt::MoveAction);
    // A drop into this view moved the text itself; a drop into another view of ours was
    // a copy. Only another program's move takes the text away from here.
    QObject *target = drag->target();
    // A drop usually lands on a view's viewport, whose parent is the view, so the parent is what
    // shows that the target is another exact text view.
    const bool ours = target == viewport() || target == this
                      || (target && qobject_cast<ExactTextView *>(target->parent()));
    // The text can change while the drag is under way, so the end is checked against the present
    // size before anything is deleted.
    if (done == Qt::MoveAction && !ours && !m_readOnly && end <= m_text.size())
        userReplace(begin, end, u"", EditHistory::Kind::Other);
}

void ExactTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_readOnly || !exact_clipboard::From(event->mimeData(), false)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void ExactTextView::dragMoveEvent(QDragMoveEvent *event)
{
    // Runs again and again as the pointer moves, so it looks only at the offered formats and
    // leaves converting the data to the enter and drop events.
    if (m_readOnly || !(event->mimeData()->hasFormat(ExactMimeType) || event->mimeData()->hasText())) {
        event->ignore();
        return;
    }
    m_dropCaret = positionAt(event->position());
    viewport()->update();
    const QObject *source = exact_clipboard::DragSource(event->mimeData());
    // Between two exact text views a drag is offered as a copy, which keeps the source view from
    // losing its text.
    if (source && source != this) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void ExactTextView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropCaret.reset();
    viewport()->update();
    event->accept();
}

void ExactTextView::dropEvent(QDropEvent *event)
{
    // Cleared first, so the drop marker disappears for a refused drop as well.
    m_dropCaret.reset();
    viewport()->update();
    const QMimeData *data = event->mimeData();
    std::optional<std::u16string> units = exact_clipboard::From(data, m_pasteMode == PasteMode::NormalizeLineBreaks);
    if (m_readOnly || !units) {
        event->ignore();
        return;
    }
    const std::size_t at = positionAt(event->position()).at;
    const QObject *source = exact_clipboard::DragSource(data);
    const bool move = event->dropAction() == Qt::MoveAction || event->proposedAction() == Qt::MoveAction;
    // Only a move within this view takes this path; a copy within it goes on to the plain
    // insertion below.
    if (source == this && move && hasSelection()) {
        const std::size_t begin = selectionStart().at;
        const std::size_t end = selectionEnd().at;
        // Dropped on itself or at either of its edges, the text would end up where it is, so no
        // edit is made.
        if (at >= begin && at <= end) {
            event->ignore();
            return;
        }
        // One step over the span from the first place touched to the last.
        const std::u16string moved = m_text.substr(begin, end - begin);
        // In "abcdef" with "cd" selected, a drop at 1 replaces [1, 4) by "cd" + "b" and gives
        // "acdbef"; a drop at 6 replaces [2, 6) by "ef" + "cd" and gives "abefcd". The units come
        // from the text itself, not from the converted data, whose line breaks may have been
        // normalised.
        if (at < begin)
            userReplace(at, end, moved + m_text.substr(at, begin - at), EditHistory::Kind::Other);
        else
            userReplace(begin, at, m_text.substr(end, at - end) + moved, EditHistory::Kind::Other);
        // The drop position was measured with the moved text still in place, so behind it the
        // length must come off: at 6 with 2 units moved, the text now starts at 4.
        const std::size_t movedTo = at < begin ? at : at - (end - begin);
        setSelection(TextPos{movedTo}, TextPos{movedTo + moved.size()});
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    userReplace(at, at, *units, EditHistory::Kind::Other);
    // The dropped text is left selected, so it can be dragged again or undone with its extent in
    // sight.
    setSelection(TextPos{at}, TextPos{at + units->size()});
    if (source) {
        // Out of another of our views: a copy, so that view keeps its text.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void ExactTextView::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    // popup returns while the menu is still open, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const QString &text, const char *name, QKeySequence::StandardKey key, bool enabled, auto slot) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    const bool editable = !m_readOnly;
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    // Looks at the formats only, without converting the clipboard's content just to open a menu.
    const bool canPaste = editable && clipboard && (clipboard->hasFormat(ExactMimeType) || clipboard->hasText());
    add(tr("&Undo"), "edit-undo", QKeySequence::Undo, editable && isUndoAvailable(), &ExactTextView::undoEdit);
    add(tr("&Redo"), "edit-redo", QKeySequence::Redo, editable && isRedoAvailable(), &ExactTextView::redoEdit);
    menu->addSeparator();
    add(tr("Cu&t"), "edit-cut", QKeySequence::Cut, editable && hasSelection(), &ExactTextView::cut);
    add(tr("&Copy"), "edit-copy", QKeySequence::Copy, hasSelection(), &ExactTextView::copy);
    add(tr("&Paste"), "edit-paste", QKeySequence::Paste, canPaste, &ExactTextView::paste);
    add(tr("Delete"), "edit-delete", QKeySequence::Delete, editable && hasSelection(), &ExactTextView::deleteSelection);
    menu->addSeparator();
    add(tr("Select All"), "select-all", QKeySequence::SelectAll, !m_text.empty(), &ExactTextView::selectAll);
    menu->popup(event->globalPos());
    event->accept();
}

// ---- Painting and tooltips ----------------------------------------------------------

bool ExactTextView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const QPointF at = help->pos();
    // Rounded down so that a pointer in the top margin gives row -1, which the next test turns
    // away.
    const long row = static_cast<long>(std::floor((at.y() - m_margin) / m_lineHeight));
    const long line = static_cast<long>(firstVisibleLine().index) + row;
    if (row >= 0 && line < static_cast<long>(m_lines.count().index)) {
        const LineNo l{static_cast<std::size_t>(line)};
        const QTextLine shaped = layoutOf(l).lineAt(0);
        // Asks for the character under the pointer, not the nearest gap as for placing a caret; on
        // the right half of a mark the gap would name the next character.
        const int column = shaped.xToCursor(at.x() - m_margin, QTextLine::CursorOnCharacter);
        const std::size_t position = lineStart(l).at + static_cast<std::size_t>(std::max(0, column));
        if (position < lineContentEnd(l).at && marks::IsMark(m_text[position])) {
            const qreal left = m_margin + shaped.cursorToX(column);
            const qreal right = m_margin + shaped.cursorToX(column + 1);
            // xToCursor gives a column even for a point beside the text, so the pointer must
            // really lie within the mark. The edges may come in either order in right-to-left
            // text.
            if (at.x() >= std::min(left, right) && at.x() < std::max(left, right)) {
                QToolTip::showText(help->globalPos(), marks::Tooltip(m_text[position]), viewport());
                return true;
            }
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void ExactTextView::paintEvent(QPaintEvent *event)
{
    // Done before anything is read, as wrapping can move the scroll bar: the first line, the rows
    // and the caret's line below must belong to the same state.
    ensureVisibleExact();
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    painter.setClipRect(exposed);
    const QPalette &colours = palette();
    const QColor ink = colours.color(QPalette::Text);
    const QColor paper = colours.color(QPalette::Base);
    const QColor selectedInk = colours.color(QPalette::HighlightedText);
    const QColor selectedPaper = colours.color(QPalette::Highlight);
    const QFont labelFont = marks::LabelFont(font());
    painter.setPen(ink);

    const std::size_t top = firstVisibleLine().index;
    const std::size_t count = m_lines.count().index;
    // Only the rows touched by the exposed area are painted: with a margin of 4 and rows of 16, an
    // area from 100 to 150 covers rows 6 to 9.
    const std::size_t firstRow = static_cast<std::size_t>(std::max(0, (exposed.top() - m_margin) / m_lineHeight));
    const std::size_t lastRow = static_cast<std::size_t>(std::max(0, (exposed.bottom() - m_margin) / m_lineHeight));
    const std::size_t selBegin = selectionStart().at;
    const std::size_t selEnd = selectionEnd().at;
    // Where the caret is matters only when it is on screen (or composing, which keeps it
    // there); asking for its line elsewhere would wrap the text up to it.
    const std::size_t rows = static_cast<std::size_t>(visibleLines()) + 1;
    const bool caretOnScreen = m_caret >= lineStart(LineNo{top})
                               && (top + rows >= count || m_caret < lineStart(LineNo{top + rows}));
    // The line count stands for no line on screen: it matches no painted line, and the caret is
    // drawn only for a smaller index.
    const LineNo caretLine = caretOnScreen || !m_preedit.isEmpty() ? lineOfCaret(m_caret) : LineNo{count};
    // The caret's line with an input method's composition in it, shaped once for the
    // line and for the caret inside the composition.
    std::unique_ptr<QTextLayout> composed;
    int caretColumn = 0;
    if (!m_preedit.isEmpty()) {
        caretColumn = static_cast<int>(m_caret.at - lineStart(caretLine).at);
        composed = m_layouts.layoutWithPreedit(m_text, lineStart(caretLine), lineContentEnd(caretLine), caretColumn,
                                               m_preedit, m_preeditFormats);
    }

    for (std::size_t row = firstRow; row <= lastRow && top + row < count; ++row) {
        const LineNo line{top + row};
        const std::size_t begin = lineStart(line).at;
        const std::size_t end = lineContentEnd(line).at;
        const QPointF origin(m_margin, m_margin + static_cast<int>(row) * m_lineHeight);

        const bool withPreedit = composed && line == caretLine;
        const QTextLayout &layout = withPreedit ? *composed : layoutOf(line);
        const QTextLine shaped = layout.lineAt(0);

        QList<QTextLayout::FormatRange> selections;
        // The range is given relative to the line: for a selection of 5 to 30 and a line from 20
        // to 40, it starts at 0 with length 10. The composing line is left out, as its layout has
        // extra characters and the columns would not fit.
        if (selBegin < selEnd && selBegin < end && selEnd > begin && !withPreedit) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(std::max(selBegin, begin) - begin);
            range.length = static_cast<int>(std::min(selEnd, end) - begin) - range.start;
            range.format.setBackground(selectedPaper);
            range.format.setForeground(selectedInk);
            selections.append(range);
        }
        layout.draw(&painter, origin, selections, exposed);
        // A selected line break: a narrow box after the line's text.
        if (m_lines.endsInBreak(m_text, line) && selBegin <= end && selEnd >= end + 2) {
            // The break takes two units and the box appears only if the selection holds both: for
            // content that ends at 12, the selection must reach 14.
            const qreal x = origin.x() + shaped.naturalTextWidth();
            painter.fillRect(QRectF(x, origin.y(), QFontMetricsF(font()).averageCharWidth(), m_lineHeight), selectedPaper);
        }
        // The composition shifts the columns behind it, so marks and waves placed by text position
        // would land on the wrong characters in this line.
        if (withPreedit)
            continue;

        // The marks over their stand-ins, and the underlines.
        for (std::size_t i = begin; i < end; ++i) {
            const char16_t unit = m_text[i];
            if (!marks::IsMark(unit))
                continue;
            const int column = static_cast<int>(i - begin);
            const qreal x0 = origin.x() + shaped.cursorToX(column);
            const qreal x1 = origin.x() + shaped.cursorToX(column + 1);
            const bool selected = i >= selBegin && i < selEnd;
            // The box grows to whole pixels to cover the character drawn beneath it; the order of
            // the edges again depends on the text's direction.
            const qreal left = std::round(std::min(x0, x1));
            const qreal right = std::ceil(std::max(x0, x1));
            marks::DrawMark(painter, QRectF(left, origin.y(), right - left, m_lineHeight), labelFont,
                            marks::Label(unit), selected ? selectedInk : ink, selected ? selectedPaper : paper);
        }
        // At most 2.5 pixels below the baseline, and half a pixel within the descent so the line
        // stays in its row: a descent of 4 gives 2.5, a descent of 2 gives 1.5.
        const qreal waveY = origin.y() + shaped.ascent() + std::min<qreal>(shaped.descent() - 0.5, 2.5);
        // Neighbouring units share one wave instead of a short one each: units 3, 4, 5 and 9 give
        // the runs [3, 6) and [9, 10).
        auto underlineRuns = [&](auto isUnderlined, const QColor &colour) {
            std::size_t i = begin;
            while (i < end) {
                if (!isUnderlined(i)) {
                    ++i;
                    continue;
                }
                std::size_t j = i + 1;
                while (j < end && isUnderlined(j))
                    ++j;
                const qreal a = origin.x() + shaped.cursorToX(static_cast<int>(i - begin));
                const qreal b = origin.x() + shaped.cursorToX(static_cast<int>(j - begin));
                marks::DrawWave(painter, std::min(a, b), std::max(a, b), waveY, colour);
                i = j;
            }
        };
        // A stale count is not settled here: the units on screen are tested anyway, and a recount
        // would go through the whole text during a paint.
        if (m_flagTest && (m_flagCountStale || m_flaggedCount > 0))
            underlineRuns([&](std::size_t i) { return (*m_flagTest)[m_text[i]]; }, flagColour());
        if (!m_marked.empty()) {
            // Positions count from 1, so a line with units 20 to 29 holds positions 21 to 30. The
            // search starts at begin + 1 and the line is skipped if the first position found is
            // beyond its end.
            auto first = std::lower_bound(m_marked.begin(), m_marked.end(), begin + 1);
            if (first != m_marked.end() && *first <= end) {
                underlineRuns([&](std::size_t i) { return std::binary_search(first, m_marked.end(), i + 1); }, Qt::red);
            }
        }
    }

    // The caret, and where a drop would go.
    const bool editable = !m_readOnly;
    if (hasFocus() && m_caretShown && editable && caretLine.index < count) {
        QRect caret = caretRect();
        if (composed) {
            // The caret stands inside the composition, so its x comes from the composed layout:
            // caret column 5 with the composition's cursor at 2 is column 7 there.
            const qreal x = m_margin + composed->lineAt(0).cursorToX(caretColumn + m_preeditCursor);
            caret.moveLeft(static_cast<int>(std::floor(x)));
        }
        if (caret.intersects(exposed))
            painter.fillRect(caret, ink);
    }
    if (m_dropCaret) {
        // Drawn apart from the blinking caret, which stays where the selection is while the drag
        // goes on.
        const LineNo line = lineOfCaret(*m_dropCaret);
        painter.fillRect(QRectF(std::floor(xOf(*m_dropCaret)), yOf(line), 2, m_lineHeight), ink);
    }
}
