// Units, words, sentences and paragraphs of an exact text, as screen readers ask for them.
#include "main_window/text_view/text_items.h"

#include "main_window/text_view/exact_text.h"

#include <algorithm>

namespace text_items {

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

bool IsItemBoundary(const QTextBoundaryFinder &finder)
{
    return finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
}

// The word or sentence that holds `at`, found in text[from, to) alone. As Qt's own text
// widgets do, only the boundaries where an item starts or ends count (a run of spaces
// between two words is one item).
Span ItemAround(TextRef text, QTextBoundaryFinder::BoundaryType type, std::size_t at, std::size_t from, std::size_t to)
{
    const QString window = toQString(text.sub(from, to - from));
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

} // namespace

// The start of the unit (a CR LF, a surrogate pair, or one code unit) that holds i.
std::size_t UnitStart(TextRef text, std::size_t i)
{
    return exact_text::isInsideAtom(text, i) ? i - 1 : i;
}

Span growingItem(TextRef text, QTextBoundaryFinder::BoundaryType type, std::size_t at)
{
    for (std::size_t reach = FirstReach;; reach *= 2) {
        const std::size_t from = UnitStart(text, at > reach ? at - reach : 0);
        const std::size_t to = std::max(exact_text::snap(text, std::min(text.size(), at + reach)), at + 1);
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
        return {std::max(item.begin, exact_text::snap(text, piece)),
                std::min(item.end, exact_text::snap(text, piece + LongestReach))};
    }
}

} // namespace text_items
