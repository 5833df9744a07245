// The accessible interface of the exact text view.
#include "main_window/text_view/exact_text_accessible.h"

#include "main_window/text_view/exact_text.h"
#include "main_window/text_view/exact_text_view.h"
#include "main_window/text_view/invisible_marks.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Words and sentences are found in a stretch of text around the offset that doubles until
// it holds the whole item, up to this many units on each side, so that a 10 MiB paragraph
// costs what a short one does. An item at least that long is read in pieces, one for each
// stretch of that many units from the start of the text, so that the pieces meet
// whichever offset they are asked for from.
constexpr std::size_t FirstReach = 256;
constexpr std::size_t LongestReach = 8192;
// The reach before the last is then half of it, so an item that fits in a shorter reach is
// shorter than LongestReach and is read whole from any offset.
static_assert(((LongestReach / FirstReach) & (LongestReach / FirstReach - 1)) == 0);

std::u16string_view ToView(const QString &s)
{
    return {reinterpret_cast<const char16_t *>(s.utf16()), static_cast<std::size_t>(s.size())};
}

QString ToQString(std::u16string_view s)
{
    return QString(reinterpret_cast<const QChar *>(s.data()), static_cast<qsizetype>(s.size()));
}

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The start of the unit (a CR LF, a surrogate pair, or one code unit) that holds i.
std::size_t UnitStart(std::u16string_view text, std::size_t i)
{
    return exact_text::IsInsideUnit(text, i) ? i - 1 : i;
}

bool IsItemBoundary(const QTextBoundaryFinder &finder)
{
    return finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
}

// The word or sentence that holds `at`, found in text[from, to) alone. As Qt's own text
// widgets do, only the boundaries where an item starts or ends count (a run of spaces
// between two words is one item).
Span ItemAround(std::u16string_view text, QTextBoundaryFinder::BoundaryType type, std::size_t at,
                std::size_t from, std::size_t to)
{
    const QString window = ToQString(text.substr(from, to - from));
    QTextBoundaryFinder finder(type, window);
    finder.setPosition(static_cast<qsizetype>(at - from));
    while (finder.position() > 0 && !IsItemBoundary(finder))
        finder.toPreviousBoundary();
    const qsizetype begin = std::max<qsizetype>(0, finder.position());
    qsizetype end = window.size();
    while (finder.toNextBoundary() >= 0 && finder.position() < window.size()) {
        if (IsItemBoundary(finder)) {
            end = finder.position();
            break;
        }
    }
    return {from + static_cast<std::size_t>(begin), from + static_cast<std::size_t>(end)};
}

// The word or sentence that holds `at` (a unit start before the end of the text).
Span GrowingItem(std::u16string_view text, QTextBoundaryFinder::BoundaryType type, std::size_t at)
{
    for (std::size_t reach = FirstReach;; reach *= 2) {
        const std::size_t from = UnitStart(text, at > reach ? at - reach : 0);
        const std::size_t to = std::max(exact_text::Snap(text, std::min(text.size(), at + reach)), at + 1);
        const Span item = ItemAround(text, type, at, from, to);
        if (reach < LongestReach) {
            const bool cut = (item.begin == from && from > 0) || (item.end == to && to < text.size());
            if (!cut)
                return item;
            continue;
        }
        // Seen from any offset in it, an item at least this long looks at least this long.
        if (item.end - item.begin < LongestReach)
            return item;
        const std::size_t piece = at / LongestReach * LongestReach;
        return {std::max(item.begin, exact_text::Snap(text, piece)),
                std::min(item.end, exact_text::Snap(text, piece + LongestReach))};
    }
}

// What screen readers see of one exact text view. Offsets are text
// positions: a CR LF counts two, a mark one, a surrogate pair two.
class ExactTextAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface
{
public:
    explicit ExactTextAccessible(ExactTextView *view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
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

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return ToQString(content());
        return QAccessibleWidget::text(kind);
    }

    // ---- Selection and caret

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !view()->hasSelection())
            return;
        *startOffset = ToOffset(view()->selectionStart().at);
        *endOffset = ToOffset(view()->selectionEnd().at);
    }

    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }

    // The view has one selection; a new one takes its place.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }

    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0 && view()->hasSelection())
            view()->setCaret(view()->caret());
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        view()->setSelection(TextPos{Clamp(startOffset)}, TextPos{Clamp(endOffset)});
        view()->ensureCaretVisible();
    }

    int cursorPosition() const override { return ToOffset(view()->caret().at); }

    void setCursorPosition(int position) override
    {
        view()->setCaret(TextPos{Clamp(position)});
        view()->ensureCaretVisible();
    }

    // ---- Text

    int characterCount() const override { return ToOffset(content().size()); }

    QString text(int startOffset, int endOffset) const override
    {
        const std::size_t begin = Clamp(startOffset);
        const std::size_t end = endOffset < 0 ? content().size() : Clamp(endOffset);
        if (end <= begin)
            return {};
        return ToQString(content().substr(begin, end - begin));
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                             int *endOffset) const override
    {
        return Report(Before(boundary, offset), boundary, startOffset, endOffset);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const override
    {
        return Report(At(boundary, offset), boundary, startOffset, endOffset);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                            int *endOffset) const override
    {
        return Report(After(boundary, offset), boundary, startOffset, endOffset);
    }

    // ---- Geometry

    QRect characterRect(int offset) const override
    {
        const std::u16string_view text = content();
        if (offset < 0 || static_cast<std::size_t>(offset) > text.size())
            return {};
        const QRectF unit = view()->unitRect(TextPos{UnitStart(text, static_cast<std::size_t>(offset))});
        return unit.toAlignedRect().translated(view()->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        const QWidget *viewport = view()->viewport();
        const QPointF local = viewport->mapFromGlobal(QPointF(point));
        if (!QRectF(viewport->rect()).contains(local))
            return -1;
        const std::u16string_view text = content();
        // positionAt gives the caret place nearest to the point, which may be after the
        // character under it.
        const std::size_t place = view()->positionAt(local).at;
        if (place < text.size() && view()->unitRect(TextPos{place}).contains(local))
            return ToOffset(place);
        if (place > 0) {
            const std::size_t before = place - exact_text::UnitsBefore(text, place);
            if (view()->unitRect(TextPos{before}).contains(local))
                return ToOffset(before);
        }
        return -1;
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        const std::u16string_view text = content();
        const std::size_t begin = UnitStart(text, Clamp(startIndex));
        const std::size_t end = std::max(begin, Clamp(endIndex));
        const std::size_t last = end > begin ? UnitStart(text, end - 1) : begin;
        QScrollBar *scroll = view()->verticalScrollBar();
        const int top = scroll->value();
        const int page = std::max(1, scroll->pageStep());
        const long firstLine = top + RowOf(begin);
        const long lastLine = top + RowOf(last);
        // The start wins where the whole range does not fit.
        if (firstLine < top)
            scroll->setValue(static_cast<int>(firstLine));
        else if (lastLine >= top + page)
            scroll->setValue(static_cast<int>(std::min(firstLine, lastLine - page + 1)));
    }

    // The characters the owner underlines in red, the ones that cannot be converted, are
    // reported as invalid; no other attributes are kept.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        const std::size_t size = content().size();
        const std::size_t at = Clamp(offset);
        *startOffset = *endOffset = ToOffset(at);
        if (offset < 0 || at >= size)
            return {};
        // Marked positions are 1-based, ascending: the unit at index i is marked by i + 1.
        const std::vector<std::size_t> &marked = view()->markedPositions();
        const auto here = std::lower_bound(marked.begin(), marked.end(), at + 1);
        const bool invalid = here != marked.end() && *here == at + 1;
        std::size_t begin = 0;
        std::size_t end = size;
        if (invalid) {
            auto first = here;
            while (first != marked.begin() && *std::prev(first) + 1 >= *first)
                --first;
            auto last = here;
            while (std::next(last) != marked.end() && *std::next(last) <= *last + 1)
                ++last;
            begin = *first - 1;
            end = std::min(size, *last);
        } else {
            if (here != marked.begin())
                begin = *std::prev(here);
            if (here != marked.end())
                end = std::min(size, *here - 1);
        }
        *startOffset = ToOffset(begin);
        *endOffset = ToOffset(end);
        return invalid ? QStringLiteral("invalid:true;") : QString();
    }

    // ---- Editing, as the user's own edits: undoable, and they raise Change.

    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }

    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }

    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        std::size_t begin = Clamp(startOffset);
        std::size_t end = Clamp(endOffset);
        if (end < begin)
            std::swap(begin, end);
        view()->replaceAsUser(TextPos{begin}, TextPos{end}, ToView(text));
    }

private:
    ExactTextView *view() const { return static_cast<ExactTextView *>(widget()); }
    std::u16string_view content() const { return view()->text(); }

    std::size_t Clamp(int offset) const
    {
        return std::min(static_cast<std::size_t>(std::max(0, offset)), content().size());
    }

    static int ToOffset(std::size_t position)
    {
        return static_cast<int>(std::min<std::size_t>(position, INT_MAX));
    }

    // The row of the visual line that holds the unit, counted from the first one shown.
    long RowOf(std::size_t position) const
    {
        // A line's top is the view's margin plus whole lines, and the margin is less than
        // a line.
        const qreal y = view()->unitRect(TextPos{position}).top();
        return static_cast<long>(std::floor(y / std::max(1, view()->lineHeight())));
    }

    // Where a boundary call's offset stands: -1 means the end of the text, as in Qt's own
    // text interfaces; nullopt for an offset outside the text.
    std::optional<std::size_t> Offset(int offset) const
    {
        const std::size_t size = content().size();
        if (offset == -1)
            return size;
        if (offset < 0 || static_cast<std::size_t>(offset) > size)
            return std::nullopt;
        return static_cast<std::size_t>(offset);
    }

    QString Report(std::optional<Span> span, QAccessible::TextBoundaryType boundary, int *startOffset,
                   int *endOffset) const
    {
        if (!span) {
            *startOffset = *endOffset = -1;
            return {};
        }
        *startOffset = ToOffset(span->begin);
        *endOffset = ToOffset(span->end);
        const std::u16string_view text = content();
        // A single mark is read by its name; the offsets stay those of the unit.
        if (boundary == QAccessible::CharBoundary && span->end == span->begin + 1 && marks::IsMark(text[span->begin]))
            return marks::SpokenName(text[span->begin]);
        return ToQString(text.substr(span->begin, span->end - span->begin));
    }

    std::optional<Span> At(QAccessible::TextBoundaryType boundary, int offset) const
    {
        const std::optional<std::size_t> at = Offset(offset);
        if (!at)
            return std::nullopt;
        return At(boundary, *at);
    }

    std::optional<Span> At(QAccessible::TextBoundaryType boundary, std::size_t at) const
    {
        const std::u16string_view text = content();
        switch (boundary) {
        case QAccessible::CharBoundary: {
            if (at >= text.size())
                return std::nullopt;
            const std::size_t begin = UnitStart(text, at);
            return Span{begin, begin + exact_text::UnitsAfter(text, begin)};
        }
        case QAccessible::WordBoundary:
        case QAccessible::SentenceBoundary:
            return Item(FinderType(boundary), at);
        case QAccessible::LineBoundary:
            return VisualLine(at);
        case QAccessible::ParagraphBoundary:
            return Paragraph(at);
        case QAccessible::NoBoundary:
            return Span{0, text.size()};
        }
        return std::nullopt;
    }

    std::optional<Span> Before(QAccessible::TextBoundaryType boundary, int offset) const
    {
        const std::optional<std::size_t> at = Offset(offset);
        if (!at || boundary == QAccessible::NoBoundary)
            return std::nullopt;
        const std::u16string_view text = content();
        std::size_t begin = 0;
        if (boundary == QAccessible::CharBoundary) {
            begin = UnitStart(text, std::min(*at, text.size()));
        } else {
            const std::optional<Span> here = At(boundary, *at);
            if (!here)
                return std::nullopt;
            begin = here->begin;
        }
        if (begin == 0)
            return std::nullopt;
        return At(boundary, begin - exact_text::UnitsBefore(text, begin));
    }

    std::optional<Span> After(QAccessible::TextBoundaryType boundary, int offset) const
    {
        const std::optional<std::size_t> at = Offset(offset);
        if (!at || boundary == QAccessible::NoBoundary)
            return std::nullopt;
        const std::u16string_view text = content();
        const std::optional<Span> here = At(boundary, *at);
        if (!here)
            return std::nullopt;
        const std::size_t next = here->end;
        if (next >= text.size()) {
            // After a closing line break comes the empty line the caret can stand on.
            const bool emptyLast = (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary)
                                   && here->begin < text.size() && text.size() >= 2
                                   && exact_text::IsLineBreakAt(text, text.size() - 2);
            return emptyLast ? std::optional<Span>(Span{text.size(), text.size()}) : std::nullopt;
        }
        return At(boundary, next);
    }

    // The word or sentence at `at`; at the end of the text, the last one.
    std::optional<Span> Item(QTextBoundaryFinder::BoundaryType type, std::size_t at) const
    {
        const std::u16string_view text = content();
        if (text.empty())
            return std::nullopt;
        at = UnitStart(text, std::min(at, text.size() - 1));
        return GrowingItem(text, type, at);
    }

    static QTextBoundaryFinder::BoundaryType FinderType(QAccessible::TextBoundaryType boundary)
    {
        return boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence;
    }

    // The visual line that holds the unit at `at`, with the line break that ends it.
    // Found from the view's geometry: the line's row, and the caret places at its two ends.
    std::optional<Span> VisualLine(std::size_t at) const
    {
        const std::u16string_view text = content();
        at = UnitStart(text, std::min(at, text.size()));
        const ExactTextView *v = view();
        const qreal y = v->unitRect(TextPos{at}).center().y();
        const qreal far = 1e7;
        const std::size_t left = v->positionAt(QPointF(-far, y)).at;
        const std::size_t right = v->positionAt(QPointF(far, y)).at;
        std::size_t begin = std::min({left, right, at});
        std::size_t end = std::max({left, right, at});
        if (exact_text::IsLineBreakAt(text, end))
            end += 2;
        return Span{begin, end};
    }

    // The text between two line breaks (CR LF), with the one that ends it. A lone CR or
    // LF is a mark in this view, not a break.
    std::optional<Span> Paragraph(std::size_t at) const
    {
        const std::u16string_view text = content();
        at = UnitStart(text, std::min(at, text.size()));
        std::size_t begin = 0;
        if (at >= 2) {
            const std::size_t previous = text.rfind(u"\r\n", at - 2);
            if (previous != std::u16string_view::npos)
                begin = previous + 2;
        }
        const std::size_t next = text.find(u"\r\n", at);
        const std::size_t end = next == std::u16string_view::npos ? text.size() : next + 2;
        return Span{begin, end};
    }
};

QAccessibleInterface *CreateExactTextAccessible(const QString &className, QObject *object)
{
    // Qt asks with the object's own class name and then those of its base classes, so a subclass
    // of the view matches too. Null leaves the object to other factories; a returned interface
    // belongs to Qt.
    if (className != QLatin1String(ExactTextView::staticMetaObject.className()))
        return nullptr;
    if (auto *view = qobject_cast<ExactTextView *>(object))
        return new ExactTextAccessible(view);
    return nullptr;
}

} // namespace

void InstallExactTextAccessibility()
{
    // The static's initialiser runs once, so repeated calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&CreateExactTextAccessible);
        return true;
    }();
    (void)installed;
}
