// The exact text, its history, its changed range and its underlined units.
#include "text_view/document/exact_document.h"

#include "text_view/document/text_counts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Where the first unit from `i` on at or above 0x80 may be: past the runs of 16 units
// below it.
std::size_t SkipAscii(std::u16string_view piece, std::size_t i)
{
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; i + 16 <= piece.size(); i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(piece.data() + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(piece.data() + i + 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) != 0xFFFF)
            break;
    }
#endif
    for (; i + 4 <= piece.size(); i += 4) {
        std::uint64_t four;
        std::memcpy(&four, piece.data() + i, sizeof four);
        if (four & 0xFF80FF80FF80FF80ull)
            break;
    }
    return i;
}

// Where in `piece` the first unit `table` holds is, from `from`; npos if none. Runs of
// units below 0x80 are passed 16 or four at a time when the table holds none of them, as
// for the characters outside the code page.
std::size_t FindMarked(std::u16string_view piece, std::size_t from, const std::bitset<0x10000> &table, bool asciiClear)
{
    std::size_t i = from;
    while (i < piece.size()) {
        if (asciiClear)
            i = SkipAscii(piece, i);
        const std::size_t stop = asciiClear ? std::min(i + 4, piece.size()) : piece.size();
        for (; i < stop; ++i) {
            if (table[piece[i]])
                return i;
        }
    }
    return std::u16string_view::npos;
}

std::size_t CountMarked(std::u16string_view piece, const std::bitset<0x10000> &table, bool asciiClear)
{
    std::size_t count = 0;
    for (std::size_t i = FindMarked(piece, 0, table, asciiClear); i != std::u16string_view::npos;
         i = FindMarked(piece, i + 1, table, asciiClear))
        ++count;
    return count;
}

} // namespace

bool ExactDocument::IsLong(const Replacement &replacement)
{
    // A long program write leaves the counts to the next look at them: the box it writes is
    // the destination, whose counts nobody asks for while it is.
    constexpr std::size_t CountNowUpTo = 4096;
    return replacement.byProgram && replacement.removed + replacement.inserted > CountNowUpTo;
}

std::size_t ExactDocument::codePointsBefore(TextPos position) const
{
    const std::size_t at = std::min(position.at, m_text.size());
    if (at < m_pairsMarkAt)
        m_pairsMarkAt = m_pairsBeforeMark = 0;
    if (at > m_pairsMarkAt) {
        // The pairs whose second unit lies in [mark, at): a pair is before a place when both
        // its units are.
        m_pairsBeforeMark +=
            exact_text::surrogatePairs(m_text.ref(), m_pairsMarkAt > 0 ? m_pairsMarkAt - 1 : 0, at - 1);
        m_pairsMarkAt = at;
    }
    return at - m_pairsBeforeMark;
}

std::size_t ExactDocument::surrogatePairCount() const
{
    if (m_pairCountStale) {
        m_pairCountStale = false;
        m_pairCount = exact_text::surrogatePairs(m_text.ref(), 0, m_text.size());
    }
    return m_pairCount;
}

bool ExactDocument::replace(std::size_t begin, std::size_t end, std::u16string_view with, EditHistory::Kind kind,
                            std::u16string *owned)
{
    return edit(begin, end, with, owned, kind);
}

bool ExactDocument::write(std::size_t begin, std::size_t end, std::u16string_view with, std::u16string *owned,
                          bool clearOfWarnings)
{
    return edit(begin, end, with, owned, EditHistory::Kind::ProgramWrite, clearOfWarnings);
}

bool ExactDocument::edit(std::size_t begin, std::size_t end, std::u16string_view with, std::u16string *owned,
                         EditHistory::Kind kind, bool clearOfWarnings)
{
    begin = std::min(begin, m_text.size());
    end = std::clamp(end, begin, m_text.size());
    if (begin == end && with.empty())
        return false;
    const bool whole = owned && begin == 0 && end == m_text.size();
    TextEdit edit{begin, whole ? std::u16string() : m_text.ref().copy(begin, end - begin), with.size(), {}};
    // The program's write builds the text in `owned` also when it replaces a part, and so
    // does the rest of a long paste.
    const bool takes =
        whole || (owned && (kind == EditHistory::Kind::ProgramWrite || kind == EditHistory::Kind::Continued));
    const bool byProgram = kind == EditHistory::Kind::ProgramWrite;
    try {
        apply({begin, end - begin, with.size(), byProgram, byProgram && clearOfWarnings}, with,
              takes ? owned : nullptr);
    } catch (const std::bad_alloc &) {
        // The observer found no memory after the text changed: the change is recorded all
        // the same, so that an undo or a take-back puts the text back as it was.
        if (!m_replaced)
            throw;
        if (whole)
            edit.removed = std::move(*owned);
        m_history.record(kind, std::move(edit));
        throw;
    }
    if (whole)
        edit.removed = std::move(*owned); // the old text, swapped out
    m_history.record(kind, std::move(edit));
    return true;
}

bool ExactDocument::undo()
{
    if (!m_history.canUndo())
        return false;
    m_history.undo([this](std::size_t p, std::size_t n) { return m_text.ref().copy(p, n); },
                   [this](std::size_t p, std::size_t n, std::u16string_view with) {
                       apply({p, n, with.size(), false}, with, nullptr);
                   });
    return true;
}

bool ExactDocument::takeBack()
{
    if (!m_history.canUndo())
        return false;
    m_history.takeBack([this](std::size_t p, std::size_t n, std::u16string_view with) {
        apply({p, n, with.size(), false}, with, nullptr);
    });
    return true;
}

bool ExactDocument::redo()
{
    if (!m_history.canRedo())
        return false;
    m_history.redo([this](std::size_t p, std::size_t n, std::u16string_view with) {
        apply({p, n, with.size(), false}, with, nullptr);
    });
    return true;
}

void ExactDocument::apply(const Replacement &replacement, std::u16string_view with, std::u16string *owned)
{
    m_replaced = false;
    if (m_observer)
        m_observer->aboutToReplace(replacement, with);
    const std::size_t begin = replacement.begin;
    const std::size_t end = begin + replacement.removed;
    countWarnings(replacement, with);
    moveWarningBound(replacement, with);
    noteChange(begin, end);
    // Pairs that start from the unit before the edit to its last unit may change: counted
    // there for the whole count, and for the count before the mark when the edit lies wholly
    // before it (an edit at or after the mark changes nothing before it).
    const std::size_t pairsFrom = begin > 0 ? begin - 1 : 0;
    const bool countPairs = !m_pairCountStale && !IsLong(replacement);
    const bool markMoves = end < m_pairsMarkAt && !IsLong(replacement);
    if (!markMoves && begin < m_pairsMarkAt)
        m_pairsMarkAt = m_pairsBeforeMark = 0;
    if (!countPairs)
        m_pairCountStale = true;
    const std::size_t pairsGone =
        countPairs || markMoves ? exact_text::surrogatePairs(m_text.ref(), pairsFrom, end) : 0;
    if (owned && begin == 0 && end == m_text.size())
        m_text.swap(*owned); // only the length of `with` is used after this
    else if (owned)
        m_text.replaceTaking(begin, end, *owned); // and so here
    else
        m_text.replace(begin, end, with);
    m_replaced = true;
    const std::size_t pairsCome =
        countPairs || markMoves ? exact_text::surrogatePairs(m_text.ref(), pairsFrom, begin + replacement.inserted) : 0;
    if (countPairs)
        m_pairCount = m_pairCount - pairsGone + pairsCome;
    if (markMoves) {
        m_pairsBeforeMark = m_pairsBeforeMark - pairsGone + pairsCome;
        m_pairsMarkAt = m_pairsMarkAt - replacement.removed + replacement.inserted;
    }
    if (!m_errorPositions.empty()) {
        // The positions no longer name the same characters; the owner sets them again
        // after its next look at the text.
        std::erase_if(m_errorPositions, [&](std::size_t p) { return p > m_text.size(); });
    }
    if (m_observer)
        m_observer->replaced(replacement);
}

void ExactDocument::countWarnings(const Replacement &replacement, std::u16string_view with)
{
    if (!m_warningTest)
        return;
    if (IsLong(replacement)) {
        // Known without a look when nothing comes in to count and nothing to count goes:
        // the whole text goes, or it held none.
        const bool whole = replacement.begin == 0 && replacement.removed == m_text.size();
        const bool heldNone = !m_warningCountStale && m_warningCount == 0;
        m_warningCountStale = !(replacement.clearOfWarnings && (whole || heldNone));
        if (!m_warningCountStale)
            m_warningCount = 0;
        return;
    }
    if (m_warningCountStale)
        return;
    m_text.ref().forEachPiece(replacement.begin, replacement.removed, [&](std::u16string_view piece) {
        m_warningCount -= CountMarked(piece, *m_warningTest, m_asciiClear);
    });
    m_warningCount += CountMarked(with, *m_warningTest, m_asciiClear);
}

void ExactDocument::moveWarningBound(const Replacement &replacement, std::u16string_view with)
{
    const std::size_t begin = replacement.begin;
    const std::size_t end = begin + replacement.removed;
    if (!m_warningTest || m_noWarningBefore <= begin)
        return; // the units before the bound are as they were
    if (IsLong(replacement)) {
        m_noWarningBefore = begin;
        return;
    }
    const std::size_t inserted = FindMarked(with, 0, *m_warningTest, m_asciiClear);
    if (inserted != std::u16string_view::npos)
        m_noWarningBefore = begin + inserted;
    else if (m_noWarningBefore > end)
        m_noWarningBefore = m_noWarningBefore - replacement.removed + replacement.inserted;
    else
        m_noWarningBefore = begin + replacement.inserted;
}

void ExactDocument::noteChange(std::size_t begin, std::size_t end)
{
    if (!m_changed) {
        m_changed = true;
        m_unchangedPrefix = begin;
        m_unchangedSuffix = m_text.size() - end;
    } else {
        m_unchangedPrefix = std::min(m_unchangedPrefix, begin);
        m_unchangedSuffix = std::min(m_unchangedSuffix, m_text.size() - end);
    }
}

std::optional<ExactDocument::ChangedRange> ExactDocument::takeChangedRange()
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

void ExactDocument::setErrorPositions(std::vector<std::size_t> positions)
{
    std::sort(positions.begin(), positions.end());
    m_errorPositions = std::move(positions);
}

void ExactDocument::setWarningTest(const std::function<bool(char16_t)> &test)
{
    m_warningTest.reset();
    m_noWarningBefore = 0;
    m_warningCount = 0;
    m_warningCountStale = false;
    if (!test)
        return;
    m_warningTest = std::make_unique<std::bitset<0x10000>>();
    for (unsigned u = 0; u < 0x10000; ++u)
        m_warningTest->set(u, test(static_cast<char16_t>(u)));
    m_asciiClear = true;
    for (unsigned u = 0; u < 0x80; ++u)
        m_asciiClear = m_asciiClear && !(*m_warningTest)[u];
    m_warningCount = countAllWarnings();
}

std::size_t ExactDocument::countAllWarnings() const
{
    std::size_t count = 0;
    m_text.ref().forEachPiece(0, m_text.size(), [&](std::u16string_view piece) {
        count += CountMarked(piece, *m_warningTest, m_asciiClear);
    });
    return count;
}

std::size_t ExactDocument::warningCount() const
{
    if (m_warningCountStale) {
        m_warningCountStale = false;
        m_warningCount = countAllWarnings();
    }
    return m_warningCount;
}

std::optional<TextPos> ExactDocument::firstWarning() const
{
    if (!m_warningTest || warningCount() == 0)
        return std::nullopt;
    // From the bound on: typing before the first such unit moves the bound with it, so the
    // look costs nothing however far into the text the unit is.
    const TextRef text = m_text.ref();
    std::size_t found = std::u16string_view::npos;
    std::size_t at = m_noWarningBefore;
    text.forEachPiece(at, text.size() - std::min(at, text.size()), [&](std::u16string_view piece) {
        const std::size_t inPiece = FindMarked(piece, 0, *m_warningTest, m_asciiClear);
        if (inPiece != std::u16string_view::npos)
            found = at + inPiece;
        at += piece.size();
        return found == std::u16string_view::npos;
    });
    if (found == std::u16string_view::npos) {
        m_noWarningBefore = text.size();
        return std::nullopt;
    }
    m_noWarningBefore = found;
    return TextPos{found};
}

std::string ExactDocument::checkInvariant(TextRef atLastTake) const
{
    const TextRef text = m_text.ref();
    const std::size_t size = text.size();
    if (m_warningTest) {
        std::size_t marked = 0;
        std::optional<std::size_t> first;
        for (std::size_t i = 0; i < size; ++i) {
            if ((*m_warningTest)[text[i]]) {
                ++marked;
                first = first.value_or(i);
            }
        }
        if (!m_warningCountStale && m_warningCount != marked)
            return "warning count " + std::to_string(m_warningCount) + ", the text has " + std::to_string(marked);
        if (first && *first < m_noWarningBefore)
            return "an underlined unit at " + std::to_string(*first) + " before the bound "
                   + std::to_string(m_noWarningBefore);
    }
    const std::size_t pairs = exact_text::surrogatePairs(text, 0, size);
    if (!m_pairCountStale && m_pairCount != pairs)
        return "pair count " + std::to_string(m_pairCount) + ", the text has " + std::to_string(pairs);
    if (m_pairsMarkAt > size)
        return "the pair mark " + std::to_string(m_pairsMarkAt) + " past the end";
    const std::size_t beforeMark = m_pairsMarkAt > 0 ? exact_text::surrogatePairs(text, 0, m_pairsMarkAt - 1) : 0;
    if (m_pairsBeforeMark != beforeMark)
        return std::to_string(m_pairsBeforeMark) + " pairs before the mark at " + std::to_string(m_pairsMarkAt)
               + ", the text has " + std::to_string(beforeMark);
    if (atLastTake.size() != m_sizeAtTake)
        return "the text at the last take had " + std::to_string(atLastTake.size()) + " units, not "
               + std::to_string(m_sizeAtTake);
    if (!m_changed)
        return text == atLastTake ? std::string() : "a change not noted";
    const std::size_t prefix = std::min({m_unchangedPrefix, size, m_sizeAtTake});
    const std::size_t suffix = std::min({m_unchangedSuffix, size, m_sizeAtTake});
    if (text.sub(0, prefix) != atLastTake.sub(0, prefix))
        return "the first " + std::to_string(prefix) + " units changed";
    if (text.sub(size - suffix, suffix) != atLastTake.sub(m_sizeAtTake - suffix, suffix))
        return "the last " + std::to_string(suffix) + " units changed";
    return {};
}
