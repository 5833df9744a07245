// The accessible interface of the exact text view.
#include "text_view/accessibility/accessible.h"

#include "text_view/document/atoms.h"
#include "text_view/document/positions.h"
#include "text_view/document/qt_string.h"
#include "text_view/layout/invisible_marks.h"
#include "text_view/layout/text_boundaries.h"

#include <QAccessible>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <vector>

// Presents an editable text view to assistive technology through Qt's accessibility interfaces,
// for reading, selecting, locating, scrolling and editing. The object keeps a reference to the
// editing view and no copy of its state, so text, caret and selection are asked for at each call
// and the view must outlive it. Incoming int offsets are pulled into range by Clamp or refused
// when outside it, as Offset does for boundary queries; positions go back out through ToOffset.
// Boundary queries find a span with Before, At or After, and Report turns it into text and two
// offsets. Character rectangles, scrolling and visual lines have the view lay out the place before
// measuring it.
ExactTextAccessible::ExactTextAccessible(TextEditing &editing)
    : QAccessibleWidget(&editing.widget(), QAccessible::EditableText)
    , m_view(editing)
{
}

void *ExactTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The caller receives a bare void pointer and treats it as the interface it asked for. Each
    // interface is a separate base at its own address, so the cast to that base must happen here,
    // while the full type is known.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ExactTextAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    if (view()->isReadOnly())
        state.readOnly = true;
    else
        state.editable = true;
    return state;
}

QString ExactTextAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return toQString(content());
    return QAccessibleWidget::text(kind);
}

void ExactTextAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    // The view has one selection, so index 0 is the one that can exist; any other index, or no
    // selection, leaves both offsets at 0.
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    *startOffset = ToOffset(view()->selectionStart().at);
    *endOffset = ToOffset(view()->selectionEnd().at);
}

void ExactTextAccessible::removeSelection(int selectionIndex)
{
    // Setting the caret where it already stands drops the selection and leaves the text alone.
    if (selectionIndex == 0 && view()->hasSelection())
        view()->setCaret(view()->caret());
}

void ExactTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // The offsets are clamped but not sorted, so the view gets them in the caller's order.
    view()->setSelection(TextPos{Clamp(startOffset)}, TextPos{Clamp(endOffset)});
    view()->ensureCaretVisible();
}

void ExactTextAccessible::setCursorPosition(int position)
{
    view()->setCaret(TextPos{Clamp(position)});
    view()->ensureCaretVisible();
}

QString ExactTextAccessible::text(int startOffset, int endOffset) const
{
    const std::size_t begin = Clamp(startOffset);
    // A negative end means the rest of the text, whereas a negative start is clamped to 0.
    const std::size_t end = endOffset < 0 ? content().size() : Clamp(endOffset);
    // Keeps the unsigned subtraction below from wrapping round when the range is reversed.
    if (end <= begin)
        return {};
    return toQString(content().sub(begin, end - begin));
}

QString ExactTextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                                              int *endOffset) const
{
    return Report(Before(boundary, offset), boundary, startOffset, endOffset);
}

QString ExactTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                                          int *endOffset) const
{
    return Report(At(boundary, offset), boundary, startOffset, endOffset);
}

QString ExactTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                                             int *endOffset) const
{
    return Report(After(boundary, offset), boundary, startOffset, endOffset);
}

QRect ExactTextAccessible::characterRect(int offset) const
{
    const TextRef text = content();
    // The end of the text is accepted too, since the caret can stand there; offsets beyond it get
    // an empty rectangle.
    if (offset < 0 || static_cast<std::size_t>(offset) > text.size())
        return {};
    const TextPos at{text_items::atomStart(text, static_cast<std::size_t>(offset))};
    // Must come before atomRect, because the offset may lie far from what is currently laid out.
    view()->layOutAround(at);
    const QRectF unit = view()->atomRect(at);
    // Rounds outwards to whole pixels so that the unit stays covered, then moves from viewport to
    // screen coordinates, which accessibility clients expect.
    return unit.toAlignedRect().translated((&view()->viewportWidget())->mapToGlobal(QPoint(0, 0)));
}

int ExactTextAccessible::offsetAtPoint(const QPoint &point) const
{
    const QWidget *viewport = (&view()->viewportWidget());
    const QPointF local = viewport->mapFromGlobal(QPointF(point));
    // A point outside the viewport hits no character, even if the nearest caret place would be a
    // valid position.
    if (!QRectF(viewport->rect()).contains(local))
        return -1;
    const TextRef text = content();
    // positionAt gives the caret place nearest to the point, which may be after the
    // character under it.
    const std::size_t place = view()->positionAt(local).at;
    if (place < text.size() && view()->atomRect(TextPos{place}).contains(local))
        return ToOffset(place);
    // The point may lie in the trailing half of a character, where the nearest caret place is the
    // one after it, so the atom before is tried too. If neither rectangle holds the point, as in
    // the blank space after a line, the answer is -1.
    if (place > 0) {
        const std::size_t before = place - exact_text::atomLengthBefore(text, place);
        if (view()->atomRect(TextPos{before}).contains(local))
            return ToOffset(before);
    }
    return -1;
}

void ExactTextAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    const TextRef text = content();
    const std::size_t begin = text_items::atomStart(text, Clamp(startIndex));
    // A reversed range collapses to its start.
    const std::size_t end = std::max(begin, Clamp(endIndex));
    // The end is exclusive, so the last row is that of the atom holding end - 1. Measuring end
    // itself could pick the following line when the range closes with a line break.
    const std::size_t last = end > begin ? text_items::atomStart(text, end - 1) : begin;
    view()->layOutAround(TextPos{begin});
    view()->layOutAround(TextPos{last});
    // RowOf counts from the first line shown, so adding top gives line numbers that can be
    // compared with the visible page.
    const long top = static_cast<long>(view()->firstVisibleLine().index);
    const long page = std::max(1, view()->visibleLines());
    const long firstLine = top + RowOf(begin);
    const long lastLine = top + RowOf(last);
    // The start wins where the whole range does not fit.
    if (firstLine < top)
        view()->scrollBy(firstLine - top);
    else if (lastLine >= top + page)
        view()->scrollBy(std::min(firstLine, lastLine - page + 1) - top);
}

// Reports the longest stretch around the offset that shares one state, so a reader can step from
// run to run. With marks 3, 4 and 7 in a text of 10, offset 2 gives the invalid run 2 to 4, and
// offset 4 gives the plain run 4 to 6.
QString ExactTextAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    const std::size_t size = content().size();
    const std::size_t at = Clamp(offset);
    *startOffset = *endOffset = ToOffset(at);
    if (offset < 0 || at >= size)
        return {};
    // Marked positions are 1-based, ascending: the unit at index i is marked by i + 1.
    const std::vector<std::size_t> &marked = view()->errorPositions();
    // Finds the first mark at or after the unit. It serves both branches: as the unit's own mark,
    // or as the one that ends the plain run.
    const auto here = std::lower_bound(marked.begin(), marked.end(), at + 1);
    const bool invalid = here != marked.end() && *here == at + 1;
    std::size_t begin = 0;
    std::size_t end = size;
    if (invalid) {
        auto first = here;
        // Neighbouring marks join into one run; >= rather than == lets a repeated mark join as
        // well.
        while (first != marked.begin() && *std::prev(first) + 1 >= *first)
            --first;
        auto last = here;
        while (std::next(last) != marked.end() && *std::next(last) <= *last + 1)
            ++last;
        // Only the start needs the shift from 1-based to 0-based: the last mark's 1-based number
        // is already the exclusive 0-based end.
        begin = *first - 1;
        end = std::min(size, *last);
    } else {
        // The previous mark's 1-based number is likewise the 0-based position just after it, where
        // the plain run begins.
        if (here != marked.begin())
            begin = *std::prev(here);
        if (here != marked.end())
            end = std::min(size, *here - 1);
    }
    *startOffset = ToOffset(begin);
    *endOffset = ToOffset(end);
    return invalid ? QStringLiteral("invalid:true;") : QString();
}

void ExactTextAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    // Equal offsets make this a plain insertion and an empty text makes it a deletion, which is
    // how insertText and deleteText use it. Reversed offsets are swapped.
    std::size_t begin = Clamp(startOffset);
    std::size_t end = Clamp(endOffset);
    if (end < begin)
        std::swap(begin, end);
    // The view may refuse the edit, and then nothing changes.
    if (view()->prepareUserEdit())
        view()->userReplace(begin, end, toView(text), EditHistory::Kind::Other);
}

std::size_t ExactTextAccessible::Clamp(int offset) const
{
    // The negative case is removed before the cast; otherwise -1 would become a huge unsigned
    // value and land at the end instead of at 0.
    return std::min(static_cast<std::size_t>(std::max(0, offset)), content().size());
}

int ExactTextAccessible::ToOffset(std::size_t position)
{
    // Qt's offsets are int, so a position beyond INT_MAX is reported as INT_MAX instead of
    // overflowing.
    return static_cast<int>(std::min<std::size_t>(position, INT_MAX));
}

long ExactTextAccessible::RowOf(std::size_t position) const
{
    // A line's top is the view's margin plus whole lines, and the margin is less than
    // a line.
    const qreal y = view()->atomRect(TextPos{position}).top();
    // Floor is needed for lines above the first one shown, whose tops are negative. With a margin
    // of 4 and a line height of 20, the line just above has top -16, and -0.8 must give row -1,
    // where a plain cast would give 0. The max guards against dividing by zero.
    return static_cast<long>(std::floor(y / std::max(1, view()->lineHeight())));
}

// Unlike Clamp, this refuses a bad offset, so boundary queries can answer that there is nothing
// there.
std::optional<std::size_t> ExactTextAccessible::Offset(int offset) const
{
    const std::size_t size = content().size();
    if (offset == -1)
        return size;
    if (offset < 0 || static_cast<std::size_t>(offset) > size)
        return std::nullopt;
    return static_cast<std::size_t>(offset);
}

QString ExactTextAccessible::Report(std::optional<text_items::Span> span, QAccessible::TextBoundaryType boundary,
                                    int *startOffset, int *endOffset) const
{
    // Offsets of -1 tell a missing item from an empty one, such as an empty last line, which has
    // valid equal offsets.
    if (!span) {
        *startOffset = *endOffset = -1;
        return {};
    }
    *startOffset = ToOffset(span->begin);
    *endOffset = ToOffset(span->end);
    const TextRef text = content();
    // A single mark is read by its name; the offsets stay those of the unit.
    if (boundary == QAccessible::CharBoundary && span->end == span->begin + 1 && marks::isMark(text[span->begin]))
        return marks::spokenName(text[span->begin]);
    return toQString(text.sub(span->begin, span->end - span->begin));
}

std::optional<text_items::Span> ExactTextAccessible::At(QAccessible::TextBoundaryType boundary, int offset) const
{
    const std::optional<std::size_t> at = Offset(offset);
    if (!at)
        return std::nullopt;
    // The dereferenced value is a std::size_t, which selects the overload below; there -1 has no
    // special meaning any more.
    return At(boundary, *at);
}

std::optional<text_items::Span> ExactTextAccessible::At(QAccessible::TextBoundaryType boundary, std::size_t at) const
{
    const TextRef text = content();
    switch (boundary) {
    case QAccessible::CharBoundary: {
        // No character begins at the end of the text, while words, sentences, lines and paragraphs
        // still have a last item to give there.
        if (at >= text.size())
            return std::nullopt;
        // An offset inside an atom is moved to its start: if an atom covers 1 and 2, asking at 2
        // gives the span 1 to 3.
        const std::size_t begin = text_items::atomStart(text, at);
        return text_items::Span{begin, begin + exact_text::atomLengthAfter(text, begin)};
    }
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: return Item(FinderType(boundary), at);
    case QAccessible::LineBoundary: return VisualLine(at);
    case QAccessible::ParagraphBoundary:
        return exact_text::paragraphAround(content(), text_items::atomStart(content(), std::min(at, content().size())));
    case QAccessible::NoBoundary: return text_items::Span{0, text.size()};
    }
    return std::nullopt;
}

std::optional<text_items::Span> ExactTextAccessible::Before(QAccessible::TextBoundaryType boundary, int offset) const
{
    const std::optional<std::size_t> at = Offset(offset);
    if (!at || boundary == QAccessible::NoBoundary)
        return std::nullopt;
    const TextRef text = content();
    std::size_t begin = 0;
    // Characters skip At, which finds nothing at the end of the text. In "abc", offset -1 becomes
    // 3, and the character before it is the span 2 to 3.
    if (boundary == QAccessible::CharBoundary) {
        begin = text_items::atomStart(text, std::min(*at, text.size()));
    } else {
        const std::optional<text_items::Span> here = At(boundary, *at);
        if (!here)
            return std::nullopt;
        begin = here->begin;
    }
    if (begin == 0)
        return std::nullopt;
    // One atom back from the start of the current item lies inside the previous one, and At widens
    // it to the whole item.
    return At(boundary, begin - exact_text::atomLengthBefore(text, begin));
}

std::optional<text_items::Span> ExactTextAccessible::After(QAccessible::TextBoundaryType boundary, int offset) const
{
    const std::optional<std::size_t> at = Offset(offset);
    if (!at || boundary == QAccessible::NoBoundary)
        return std::nullopt;
    const TextRef text = content();
    const std::optional<text_items::Span> here = At(boundary, *at);
    if (!here)
        return std::nullopt;
    // Spans have an exclusive end, so the end of this item is where the next one begins.
    const std::size_t next = here->end;
    if (next >= text.size()) {
        // After a closing line break comes the empty line the caret can stand on.
        const bool emptyLast = (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary)
                               && here->begin < text.size() && text.size() >= 2
                               && exact_text::isLineBreakAt(text, text.size() - 2);
        return emptyLast ? std::optional<text_items::Span>(text_items::Span{text.size(), text.size()}) : std::nullopt;
    }
    return At(boundary, next);
}

std::optional<text_items::Span> ExactTextAccessible::Item(QTextBoundaryFinder::BoundaryType type, std::size_t at) const
{
    const TextRef text = content();
    // Besides having no item to give, an empty text would make size() - 1 wrap round.
    if (text.empty())
        return std::nullopt;
    at = text_items::atomStart(text, std::min(at, text.size() - 1));
    return text_items::growingItem(text, type, at);
}

QTextBoundaryFinder::BoundaryType ExactTextAccessible::FinderType(QAccessible::TextBoundaryType boundary)
{
    // Everything except a word maps to a sentence, so the caller must pass one of these two
    // boundaries, as At does.
    return boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence;
}

std::optional<text_items::Span> ExactTextAccessible::VisualLine(std::size_t at) const
{
    const TextRef text = content();
    at = text_items::atomStart(text, std::min(at, text.size()));
    TextEditing *v = view();
    // The line's number and start are asked for only after the layout around the position has been
    // brought up.
    v->layOutAround(TextPos{at});
    const LineNo line = v->lineOf(TextPos{at});
    const std::size_t begin = v->lineStart(line).at;
    // The line runs to the start of the next, which takes in the break that ends it. The last line
    // has no successor to ask about and runs to the end of the text.
    const std::size_t end =
        line.index + 1 < v->lineCount().index ? v->lineStart(LineNo{line.index + 1}).at : text.size();
    return text_items::Span{begin, end};
}

int ExactTextAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

int ExactTextAccessible::cursorPosition() const
{
    return ToOffset(view()->caret().at);
}

int ExactTextAccessible::characterCount() const
{
    return ToOffset(content().size());
}

TextRef ExactTextAccessible::content() const
{
    return view()->text();
}
