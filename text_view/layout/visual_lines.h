// Where the visual lines of an exact text view start: long lines wrap at the width,
// found from cached character advances; a line of a script whose shaping the advances
// do not foresee (marks, joining letters) is shaped, and wrapped shorter if it is wider.
#pragma once

#include "text_view/document/line_starts.h"
#include "text_view/document/positions.h"
#include "text_view/document/text_ref.h"
#include "text_view/layout/unit_metrics.h"

#include <QFont>
#include <QFontMetricsF>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// An edit re-wraps from its own line until the line starts agree with the old ones
// again. In one long paragraph that may not happen before its end (each line passes a
// word down to the next); then an edit wraps a bounded number of lines at once, keeps
// the old starts (or evenly spaced ones) after them as an estimate, and continueWrap()
// wraps more of it, a slice at a time, where it is needed.
//
// Invariant: the starts rise from 0, each where a caret can stand; the first exactLines() are
// the starts a whole wrap of the text has; and the estimated starts at or after m_provesFrom
// are a wrap of their own to the text's end, so that a fresh line ending on one proves the rest;
// and each line that wrapLocally() gave ends at the next start. (Each kind of start is a
// member below, with its clause.)
class VisualLines
{
public:
    // What a change did to the lines: lines [first, first + removed) of the old list
    // became [first, first + added) of the new one; the lines after them only moved.
    struct Change {
        LineNo first;
        std::size_t removed = 0;
        std::size_t added = 0;
    };

    // Fresh lines an edit wraps at most before it leaves the rest to continueWrap().
    static constexpr std::size_t EditBudget = 600;
    static constexpr std::size_t SliceBudget = 3000;

    VisualLines() = default;

    void setFont(const QFont &font);
    void setWidth(qreal width);
    qreal width() const { return m_width; }

    // Wraps the whole text anew.
    void reset(TextRef text);
    // The text's units [position, position + removed) were replaced by `inserted` units;
    // `text` is the text after the edit.
    Change edited(TextRef text, std::size_t position, std::size_t removed, std::size_t inserted,
                  std::size_t budget = EditBudget);
    // Whether every line start is exact; if not, continueWrap() wraps up to `budget`
    // more lines of what is still an estimate.
    bool isComplete() const { return m_complete; }
    // The lines at the top whose starts are exact.
    LineNo exactLines() const { return {m_complete ? m_starts.size() : m_exact + 1}; }
    Change continueWrap(TextRef text, std::size_t budget = SliceBudget);

    // Whether the line ends where a wrap from its start would end it, so that it shows right:
    // an exact line, an estimated one of a wrap of its own, or one that wrapLocally() gave.
    bool showsRight(LineNo line) const;
    // Wraps `lines` lines afresh from the start of `from`, an estimated line, as a wrap of
    // their own (the first may start inside a word), so that they show right before the
    // wrap from the top reaches them; what it costs does not grow with the text before them.
    // Any change forgets them.
    Change wrapLocally(TextRef text, LineNo from, std::size_t lines);

    LineNo count() const { return {m_starts.size()}; }
    TextPos start(LineNo line) const { return {m_starts[line.index]}; }
    // Room for the estimated lines of this many more units (a long paste's).
    void reserve(std::size_t units);
    // The end of what the line shows: before its line break, if it ends in one.
    TextPos contentEnd(TextRef text, LineNo line) const;
    // Whether the line ends in a line break (CR LF).
    bool endsInBreak(TextRef text, LineNo line) const;
    // The line that shows the caret at `position`: at a wrap, the line that starts there.
    LineNo lineOf(TextPos position) const;

    // The advance of one unit (of a surrogate pair, at its first unit) in the font.
    qreal advance(TextRef text, std::size_t i);

    // What breaks the invariant on `text` (empty when it holds); it wraps the whole text.
    // Debug builds check the starts an edit or a slice changed at every change.
    std::string checkInvariant(TextRef text);

private:
    // The starts that lie in [from, end) of the text.
    struct Stretch {
        std::size_t from = 0;
        std::size_t end = 0;
        bool holds(std::size_t start) const { return start >= from && start < end; }
        bool isEmpty() const { return from >= end; }
    };
    // An edit as the old starts see it: the units [position, oldEnd) were replaced and those
    // after them moved by `delta`. The default moves nothing.
    struct Moved {
        std::size_t position = 0;
        std::size_t oldEnd = 0;
        std::ptrdiff_t delta = 0;
        // An old start's place in the text now, or npos when the edit took it: one at the
        // edit's place is gone unless the edit only inserts there.
        std::size_t map(std::size_t old) const;
    };
    // Whether a fresh line that ends on old start j shows that it and every later one are
    // right: one at or after `after` that was exact (every start was, or j <= exactUpTo),
    // or an estimated one at or after `provesFrom`.
    struct Proof {
        std::size_t after = 0;
        bool allExact = false;
        std::size_t exactUpTo = 0;
        std::size_t provesFrom = 0;
        bool holds(std::size_t j, std::size_t start) const
        {
            return start >= after && (allExact || j <= exactUpTo || start >= provesFrom);
        }
    };

    // A line starts inside the text, or at its end after a final line break.
    static bool mayStartLine(TextRef text, std::size_t at);
    // Where the line that starts at `start` ends: after its line break, or where the next
    // line starts at a wrap.
    std::size_t nextStart(TextRef text, std::size_t start);
    // The same, and how far it looked: the units [start, examined) decided it.
    std::size_t nextStart(TextRef text, std::size_t start, std::size_t &examined);
    // The wrap by cached advances alone, to `limit`; `shaped` says whether the units it
    // passed hold one whose line must be shaped to know its width.
    std::size_t scan(TextRef text, std::size_t start, qreal limit, std::size_t &examined, bool &shaped);
    // The advances of the units [start, end) added up.
    qreal advanceBefore(TextRef text, std::size_t start, std::size_t end);
    bool endsWithLastLine(TextRef text, std::size_t start, std::size_t next) const;

    // Wraps afresh from line k, whose start is exact, over the old starts m_starts[k + 1...],
    // which `moved` places in the text now, until `proof` holds for one it meets.
    Change rewrap(TextRef text, std::size_t k, const Moved &moved, const Proof &proof, std::size_t budget,
                  std::size_t mustPass);
    // Lines from `first` on become `fresh` and then the old starts from line `from` on, placed
    // by `moved`, that are still places where a line may start and that rise; from the first
    // one kept at or after the edit's end + 2 on, the old starts only move. Returns how many
    // old ones it kept.
    std::size_t keepMoved(TextRef text, std::size_t first, std::vector<std::size_t> &fresh, std::size_t from,
                          const Moved &moved);
    // The first line whose wrap looked at the unit at `position`: a line looks ahead as far
    // as a line's width, past the starts of short lines after it, and a CR at its end at the
    // unit after it.
    std::size_t firstLineLookingAt(TextRef text, std::size_t position);
    // Where, after the edit, an estimated start may prove the rest.
    std::size_t provesFromAfter(const Moved &moved) const;
    // Lines wrapped on their own in `local` before the edit stay so, moved with their text,
    // when the edit and the lines it changed end before them.
    void keepLocalLines(const Moved &moved, Stretch local, const Change &change);
    // Evenly spaced estimated starts in the gaps after line `from` that are longer than a
    // line could be, so that no estimated line is long.
    void fillGaps(TextRef text, std::size_t from, std::size_t to, std::size_t limit);
    // The cheap part of the invariant, around the lines a change gave (debug builds).
    void assertChanged(TextRef text, const Change &change) const;

    UnitMetrics m_measures;
    qreal m_width = 100;
    LineStarts m_starts{0};
    // Three kinds of start, each with its clause of the invariant. Exact: m_starts[0, m_exact]
    // (all of them when m_complete), those a whole wrap has.
    bool m_complete = true;
    std::size_t m_exact = 0;
    // A wrap of its own: the estimated starts at or after m_provesFrom, each line ending at
    // the next start and the last at the text's end, so that a fresh line ending on one
    // proves the rest.
    std::size_t m_provesFrom = 0;
    // Local: the estimated starts in m_local, which wrapLocally() gave, each line ending at
    // the next start. Any change but an edit before them forgets them.
    Stretch m_local;
};
