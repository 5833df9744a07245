// The exact text view's lines on screen: scrolling, where things are, painting, and the
// events it hands to its key and pointer input.
#include "text_view/view/exact_text_view.h"

#include "text_view/input/input_method.h"
#include "text_view/input/key_input.h"
#include "text_view/input/paste.h"
#include "text_view/input/pointer.h"
#include "text_view/input/x11_drop.h"
#include "text_view/render/renderer.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextLine>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <cmath>

// Wraps the text into visual lines piece by piece, and translates between text positions, lines
// and pixels. The scroll bar's value is the index of the first visible line, so a wrap that
// renumbers lines above the view also has to move the scroll bar. Scrolling and resizing lead to
// updateLayout(), which makes the lines on screen exact; painting then only reads them. Events are
// passed to the key, input-method and pointer helpers, several of them after prepareInput().
void ExactTextView::wrapSlice(std::size_t budget)
{
    // Taken before the wrap, since line numbers may mean other text afterwards while a text
    // position does not.
    const TextPos topText = m_geometry.start(firstVisibleLine());
    const std::size_t topLine = firstVisibleLine().index;
    const VisualLines::Change change = m_geometry.continueWrap(budget);
    if (change.removed == 0 && change.added == 0)
        return;
    updateScrollBar();
    // The view stays on the same text while the lines above it change.
    if (change.first.index <= topLine)
        verticalScrollBar()->setValue(static_cast<int>(m_geometry.lines().lineOf(topText).index));
    // A change that starts below the screen leaves the kept layouts usable. The first visible line
    // is read afresh, as the scroll bar may just have moved.
    if (change.first.index <= firstVisibleLine().index + static_cast<std::size_t>(visibleLines()))
        m_geometry.forgetLayouts();
}

namespace {

// Lines wanted this close below the exact ones are reached by the wrap from the top; lines
// further down are wrapped on their own, so that no event waits for a wrap of the text above.
constexpr std::size_t NearLines = VisualLines::SliceBudget;

} // namespace

// Wraps until every line in the wanted range shows right, or the whole text is wrapped. The range
// is a callback because each wrap can renumber lines, so it has to be asked for again on each
// round.
void ExactTextView::showRight(const std::function<std::pair<LineNo, std::size_t>()> &wanted)
{
    const VisualLines &lines = m_geometry.lines();
    while (!lines.isComplete()) {
        const auto [first, rows] = wanted();
        const std::size_t last = std::min(first.index + rows, lines.count().index);
        // Here last doubles as the mark for "no wrong line found", which the search and the test
        // after it rely on.
        std::size_t wrong = last;
        for (std::size_t i = first.index; i < last && wrong == last; ++i)
            wrong = lines.showsRight(LineNo{i}) ? last : i;
        if (wrong == last)
            return;
        if (wrong < lines.exactLines().index + NearLines) {
            wrapSlice(VisualLines::SliceBudget);
            continue;
        }
        const TextPos topText = m_geometry.start(firstVisibleLine());
        // Starts at the first wrong line, not at the top of the range: with wrong at 5000 and last
        // at 5040 it asks for 41. As in wrapSlice(), the top text is noted first and scrolled back
        // to afterwards.
        const VisualLines::Change change = m_geometry.wrapLocally(LineNo{wrong}, last - wrong + 1);
        updateScrollBar();
        if (change.first.index <= firstVisibleLine().index)
            verticalScrollBar()->setValue(static_cast<int>(m_geometry.lines().lineOf(topText).index));
        m_geometry.forgetLayouts();
    }
}

void ExactTextView::layOutAround(TextPos position)
{
    // The caret's line, and a page either side for moves up and down.
    const std::size_t page = static_cast<std::size_t>(visibleLines()) + 1;
    showRight([&] {
        const std::size_t line = m_geometry.lines().lineOf(position).index;
        return std::pair{LineNo{line > page ? line - page : 0}, 2 * page + 1};
    });
}

std::pair<LineNo, std::size_t> ExactTextView::linesOnScreen() const
{
    // visibleLines() rounds down, so a partly shown line at the bottom needs a row of its own. The
    // range is one row longer than what paintEvent() draws.
    return {firstVisibleLine(), static_cast<std::size_t>(visibleLines()) + 2};
}

void ExactTextView::updateLayout()
{
    // A wrap above the view moves the scroll bar, which asks for this again.
    if (m_layingOut)
        return;
    m_layingOut = true;
    updateScrollBar();
    showRight([this] { return linesOnScreen(); });
    // Asked for after showRight(), which may have moved the first visible line.
    const auto [top, rows] = linesOnScreen();
    m_geometry.keepLayouts(top, rows);
    m_layingOut = false;
    viewport()->update();
}

bool ExactTextView::screenShowsRight() const
{
    const VisualLines &lines = m_geometry.lines();
    const auto [top, rows] = linesOnScreen();
    for (std::size_t i = top.index; i < std::min(top.index + rows, lines.count().index); ++i) {
        if (!lines.showsRight(LineNo{i}))
            return false;
    }
    return true;
}

// Wraps all the remaining text before returning, so its cost grows with what is still unwrapped.
void ExactTextView::finishLayout()
{
    while (!m_geometry.lines().isComplete())
        wrapSlice(VisualLines::SliceBudget);
    updateLayout();
}

void ExactTextView::relayoutAll()
{
    // Without any lines firstVisibleLine() has no valid index to give, so the start of the text
    // stands in.
    const TextPos topText = m_geometry.count().index > 0 ? m_geometry.start(firstVisibleLine()) : TextPos{0};
    m_geometry.reset(m_geometry.wrapWidthFor(viewport()->width()));
    updateScrollBar();
    verticalScrollBar()->setValue(static_cast<int>(m_geometry.lines().lineOf(topText).index));
    // Called even though setValue() may already have led here through scrollContentsBy(): a value
    // that stays the same sends no signal.
    updateLayout();
}

void ExactTextView::updateScrollBar()
{
    QScrollBar *scroll = verticalScrollBar();
    const int page = visibleLines();
    const auto lines = static_cast<long long>(m_geometry.count().index);
    scroll->setRange(0, static_cast<int>(std::clamp<long long>(lines - page, 0, INT32_MAX)));
    scroll->setPageStep(page);
}

int ExactTextView::visibleLines() const
{
    // Counts whole lines only: a height of 310, a margin of 4 and a line height of 20 give 15. It
    // is at least 1, so paging still moves in a tiny viewport.
    return std::max(1, (viewport()->height() - m_geometry.margin()) / std::max(1, m_geometry.lineHeight()));
}

LineNo ExactTextView::firstVisibleLine() const
{
    // The scroll bar can briefly hold a value past the end when the line count has shrunk, hence
    // the cap. There must be at least one line, or count minus one wraps around.
    return {std::min<std::size_t>(static_cast<std::size_t>(std::max(0, verticalScrollBar()->value())),
                                  m_geometry.count().index - 1)};
}

LineNo ExactTextView::lineOfCaret(TextPos position) const
{
    return m_geometry.lines().lineOf(position);
}

int ExactTextView::yOf(LineNo line) const
{
    return m_geometry.margin()
           + (static_cast<int>(line.index) - static_cast<int>(firstVisibleLine().index)) * m_geometry.lineHeight();
}

qreal ExactTextView::xOf(TextPos position) const
{
    return m_geometry.xOf(lineOfCaret(position), position);
}

TextPos ExactTextView::positionAt(QPointF point) const
{
    // floor() rather than a plain cast, so that points above the viewport give negative rows and
    // reach lines above the first visible one. The result is then held within the text.
    long row = static_cast<long>(std::floor((point.y() - m_geometry.margin()) / m_geometry.lineHeight()));
    if (point.y() >= 0)
        row = std::max(0L, row); // the margin above the first line belongs to it
    const long line = std::clamp<long>(static_cast<long>(firstVisibleLine().index) + row, 0,
                                       static_cast<long>(m_geometry.count().index) - 1);
    return m_geometry.positionIn(LineNo{static_cast<std::size_t>(line)}, point.x());
}

QRect ExactTextView::caretRect() const
{
    const LineNo line = lineOfCaret(m_caret);
    const int x = static_cast<int>(std::floor(m_geometry.xOf(line, m_caret)));
    const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    return QRect(x, yOf(line), width, m_geometry.lineHeight());
}

QRectF ExactTextView::atomRect(TextPos position) const
{
    const LineNo line = lineOfCaret(position);
    const auto [left, right] = m_geometry.atomSpan(line, position);
    return QRectF(left, yOf(line), right - left, m_geometry.lineHeight());
}

// Unlike positionAt(), which settles on the nearest line, this gives nothing for a point outside
// the lines or beside the characters.
std::optional<TextPos> ExactTextView::atomAt(QPointF at) const
{
    const long row = static_cast<long>(std::floor((at.y() - m_geometry.margin()) / m_geometry.lineHeight()));
    const long line = static_cast<long>(firstVisibleLine().index) + row;
    if (row < 0 || line >= static_cast<long>(m_geometry.count().index))
        return std::nullopt;
    const LineNo l{static_cast<std::size_t>(line)};
    // kept has to outlive shaped, since a QTextLine refers to the layout it came from.
    const ShapedLine kept = m_geometry.shaped(l);
    const QTextLine shaped = kept.line();
    // CursorOnCharacter picks the character under the point, where the default would pick the
    // nearest gap between characters.
    const int column = shaped.xToCursor(at.x() - m_geometry.margin(), QTextLine::CursorOnCharacter);
    const std::size_t position = m_geometry.start(l).at + static_cast<std::size_t>(std::max(0, column));
    if (position >= m_geometry.contentEnd(l).at)
        return std::nullopt;
    const qreal left = m_geometry.margin() + shaped.cursorToX(column);
    const qreal right = m_geometry.margin() + shaped.cursorToX(column + 1);
    // In right-to-left text the next column lies further left, so the edges are put in order
    // before the test.
    if (at.x() < std::min(left, right) || at.x() >= std::max(left, right))
        return std::nullopt;
    return TextPos{position};
}

void ExactTextView::scrollBy(long lines)
{
    QScrollBar *scroll = verticalScrollBar();
    // The sum is clamped as a long before the cast to int; setValue() then keeps it within the
    // scroll range.
    scroll->setValue(static_cast<int>(std::clamp<long>(scroll->value() + lines, INT_MIN, INT_MAX)));
}

void ExactTextView::ensureCaretVisible()
{
    // Comes before the line and the scroll value are read, because wrapping can change both.
    layOutAround(m_caret);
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

// The scroll bar already has its new value here, so updateLayout() works on the lines that have
// come into view.
void ExactTextView::scrollContentsBy(int, int)
{
    updateLayout();
}

void ExactTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const qreal width = m_geometry.wrapWidthFor(viewport()->width());
    // A change of height alone keeps the wrap and only needs more or fewer rows made ready.
    if (std::abs(width - m_geometry.lines().width()) > 0.01 || width < 1)
        relayoutAll();
    else
        updateLayout();
}

void ExactTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The geometry gets the font before the relayout, which measures with it.
        m_geometry.setFont(font());
        relayoutAll();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
               || event->type() == QEvent::ActivationChange) {
        viewport()->update();
    }
}

bool ExactTextView::caretOnScreen() const
{
    const std::size_t top = firstVisibleLine().index;
    const std::size_t rows = static_cast<std::size_t>(visibleLines()) + 1;
    // Compares text positions instead of looking up the caret's line, which may be an estimate.
    // The end test is skipped when the screen reaches past the last line, as there is no line
    // start to compare with.
    return m_caret >= m_geometry.start(LineNo{top})
           && (top + rows >= m_geometry.count().index || m_caret < m_geometry.start(LineNo{top + rows}));
}

void ExactTextView::paintEvent(QPaintEvent *event)
{
    // Painting only reads: every change of the lines on screen went through updateLayout().
    Q_ASSERT(screenShowsRight());
    PaintState state;
    state.exposed = event->rect();
    state.top = firstVisibleLine();
    state.rows = static_cast<std::size_t>(visibleLines()) + 1;
    state.selectionBegin = selectionStart();
    state.selectionEnd = selectionEnd();
    state.caret = m_caret;
    state.preedit = m_inputMethod->preedit();
    state.preeditCursor = m_inputMethod->preeditCursor();
    state.preeditFormats = m_inputMethod->preeditFormats();
    // Where the caret is matters only when it is on screen (or composing, which keeps it
    // there); elsewhere its line may still be an estimate.
    if (caretOnScreen() || !state.preedit.isEmpty())
        state.caretLine = lineOfCaret(m_caret);
    // The caret rectangle is worked out only when a caret line was set above, so no estimated line
    // is used for it.
    state.showCaret = hasFocus() && m_caretShown && !m_readOnly && state.caretLine;
    if (state.showCaret)
        state.caretRect = caretRect();
    if (const std::optional<TextPos> drop = m_pointer->dropCaret())
        state.dropCaret = QRectF(std::floor(xOf(*drop)), yOf(lineOfCaret(*drop)), 2, m_geometry.lineHeight());
    state.palette = palette();
    state.font = font();
    QPainter painter(viewport());
    m_renderer->paint(painter, state);
}

// ---- Events handed to the input ------------------------------------------------------

bool ExactTextView::event(QEvent *event)
{
    // Accepting the override makes Qt deliver the key as an ordinary key press instead of
    // triggering a shortcut bound to it.
    if (event->type() == QEvent::ShortcutOverride && m_input->claimsShortcut(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool ExactTextView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    // Without a tip to show, one left over from another place is hidden. The event counts as
    // handled either way.
    if (!m_pointer->toolTip(static_cast<QHelpEvent *>(event))) {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

QVariant ExactTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return m_inputMethod->inputMethodQuery(query).value_or(QAbstractScrollArea::inputMethodQuery(query));
}

// Every key, click and input-method event acts on the text as it will be: a paste going
// in is put in whole first, and the owner may write what it has in flight.
void ExactTextView::keyPressEvent(QKeyEvent *event)
{
    // Esc drops a paste that waits for another program.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isWaitingForOtherProgram()) {
        // Both waits are dropped, and the key goes no further, so this Esc does nothing else in
        // the view.
        m_paste->cancelWaiting();
        if (m_x11Drop)
            m_x11Drop->cancel();
        event->accept();
        return;
    }
    // A modifier pressed alone acts on nothing yet.
    const int key = event->key();
    // Qt's range from Key_Shift to Key_ScrollLock takes in Control, Meta, Alt and the lock keys;
    // AltGr has a code outside it and needs its own test. These keys still reach m_input.
    if (!(key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock) && key != Qt::Key_AltGr)
        prepareInput();
    m_input->keyPress(event);
}
void ExactTextView::inputMethodEvent(QInputMethodEvent *event)
{
    // A read-only view skips the preparation but still passes the event on.
    if (!m_readOnly)
        prepareInput();
    m_inputMethod->inputMethodEvent(event);
}
void ExactTextView::mousePressEvent(QMouseEvent *event)
{
    prepareInput();
    m_pointer->press(event);
}
void ExactTextView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves go straight to the pointer input; preparation was done at the press.
    m_pointer->move(event);
}
void ExactTextView::mouseReleaseEvent(QMouseEvent *event)
{
    m_pointer->release(event);
}
void ExactTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    prepareInput();
    m_pointer->doubleClick(event);
}
void ExactTextView::contextMenuEvent(QContextMenuEvent *event)
{
    prepareInput();
    m_pointer->contextMenu(event);
}
void ExactTextView::dragEnterEvent(QDragEnterEvent *event)
{
    m_pointer->dragEnter(event);
}
void ExactTextView::dragMoveEvent(QDragMoveEvent *event)
{
    // The pointer handles the move first, so the drop caret passed on below is read after this
    // move.
    m_pointer->dragMove(event);
    if (m_x11Drop)
        m_x11Drop->moved(*event, m_pointer->dropCaret());
}
void ExactTextView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_pointer->dragLeave(event);
    if (m_x11Drop)
        m_x11Drop->left();
}
void ExactTextView::dropEvent(QDropEvent *event)
{
    // Dragging over the view prepares nothing; that waits until something is really dropped.
    prepareInput();
    m_pointer->drop(event);
}
