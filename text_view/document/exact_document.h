// The text of an exact text view and what follows it without a widget: the edit
// history, what changed since the owner last looked, and the units to underline.
#pragma once

#include "text_view/document/block_text.h"
#include "text_view/document/edit_history.h"
#include "text_view/document/positions.h"

#include <bitset>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Its caches follow each edit instead of a pass over the text. Their invariant, on the
// text as it is: unless stale, the warning count is the number of units the test holds for,
// and the pair count the number of surrogate pairs; no unit before the warning bound is
// underlined; the pairs before the mark are those wholly before it. The unchanged start and
// end, when something changed, are as they were at the last takeChangedRange().
class ExactDocument
{
public:
    // One replacement of the text: [begin, begin + removed) became [begin, begin + inserted).
    struct Replacement {
        std::size_t begin = 0;
        std::size_t removed = 0;
        std::size_t inserted = 0;
        bool byProgram = false; // a program write; else the user's edit, or undo or redo
        bool clearOfWarnings = false; // the writer knows the test holds for no inserted unit
    };

    // Told of every replacement, once with the text as it was and once as it is now.
    class Observer
    {
    public:
        virtual void aboutToReplace(const Replacement &replacement, std::u16string_view inserted) = 0;
        virtual void replaced(const Replacement &replacement) = 0;

    protected:
        ~Observer() = default;
    };

    // The text's units [begin, end) now stand where [begin, oldEnd) stood.
    struct ChangedRange {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t oldEnd = 0;
        std::size_t oldSize = 0;
    };

    void setObserver(Observer *observer) { m_observer = observer; }

    // The text, good until the next change: in the store's blocks.
    TextRef text() const { return m_text.ref(); }
    std::size_t size() const { return m_text.size(); }

    // The user's edit, recorded for undo as `kind`. False when it changes nothing. An edit
    // of the whole text takes `owned` (the string `with` views) over, when given, and keeps
    // the old text for undo, copying neither: a paste into an empty box is no copy here.
    // The rest of a long paste (Kind::Continued) takes `owned` over wherever it goes.
    bool replace(std::size_t begin, std::size_t end, std::u16string_view with, EditHistory::Kind kind,
                 std::u16string *owned = nullptr);
    // Room in the store's table for `units` more (no insert moves the text).
    void reserve(std::size_t units) { m_text.reserve(units); }
    // The program's write: an undo step of its own, joined only with the program's writes
    // right before it; `owned` as for replace(), and taken also by a write of a part that
    // needs a larger buffer, when its own has room for the whole text (which is then built
    // in it): `owned` is left empty by any write of a part. A long write that is
    // `clearOfWarnings` (the writer knows the warning test holds for none of its units)
    // keeps the warning count known when it replaces the whole text or the count was 0.
    bool write(std::size_t begin, std::size_t end, std::u16string_view with, std::u16string *owned = nullptr,
               bool clearOfWarnings = false);
    // Undoes the last step, or redoes the next; false when there is none.
    bool undo();
    bool redo();
    // Undoes the last step with no redo of it (EditHistory::takeBack); false when there is none.
    bool takeBack();
    const EditHistory &history() const { return m_history; }

    // What changed since the last call (or since the document was made); nothing when
    // nothing did.
    std::optional<ChangedRange> takeChangedRange();
    // Whether takeChangedRange() would give a range now.
    bool hasChangedRange() const { return m_changed; }

    // The red underline: the characters at these 1-based positions, ascending.
    void setErrorPositions(std::vector<std::size_t> positions);
    const std::vector<std::size_t> &errorPositions() const { return m_errorPositions; }

    // The second underline: every unit for which `test` holds, counted as the text changes.
    void setWarningTest(const std::function<bool(char16_t)> &test);
    bool isWarning(char16_t unit) const { return m_warningTest && (*m_warningTest)[unit]; }
    // Whether any unit may be underlined (the count may be waiting for the next look).
    bool mayHaveWarnings() const { return m_warningTest && (m_warningCountStale || m_warningCount > 0); }
    std::size_t warningCount() const;
    std::optional<TextPos> firstWarning() const;

    // The surrogate pairs in the text, counted as it changes: its characters are its size
    // less these.
    std::size_t surrogatePairCount() const;
    // The code points before `position` (a surrogate pair is one), counted from the last
    // place asked for, which edits before it move: a report that names a place far into a
    // long text costs no pass over the text at every tick.
    std::size_t codePointsBefore(TextPos position) const;

    // What breaks the invariant of the caches (empty when it holds), against a pass over
    // the text; `atLastTake` is the text as takeChangedRange() last left it.
    std::string checkInvariant(TextRef atLastTake) const;

private:
    bool edit(std::size_t begin, std::size_t end, std::u16string_view with, std::u16string *owned,
              EditHistory::Kind kind, bool clearOfWarnings = false);
    void apply(const Replacement &replacement, std::u16string_view with, std::u16string *owned);
    static bool IsLong(const Replacement &replacement);
    void countWarnings(const Replacement &replacement, std::u16string_view with);
    void noteChange(std::size_t begin, std::size_t end);
    std::size_t countAllWarnings() const;
    void moveWarningBound(const Replacement &replacement, std::u16string_view with);

    BlockText m_text;
    EditHistory m_history;
    Observer *m_observer = nullptr;
    bool m_replaced = false; // the last apply() has changed the text

    // Since the last takeChangedRange(): the lengths of the unchanged start and end.
    bool m_changed = false;
    std::size_t m_unchangedPrefix = 0;
    std::size_t m_unchangedSuffix = 0;
    std::size_t m_sizeAtTake = 0;

    std::vector<std::size_t> m_errorPositions;
    // A table of every unit: the test runs on each unit of a pasted 10 MiB text.
    std::unique_ptr<std::bitset<0x10000>> m_warningTest;
    bool m_asciiClear = false; // the test holds for no unit below 0x80
    mutable std::size_t m_warningCount = 0;
    // No unit before this place is underlined: firstWarning() looks from here.
    mutable std::size_t m_noWarningBefore = 0;
    mutable bool m_warningCountStale = false;
    mutable std::size_t m_pairCount = 0;
    // The surrogate pairs wholly before the mark, the last place codePointsBefore() was asked.
    mutable std::size_t m_pairsMarkAt = 0;
    mutable std::size_t m_pairsBeforeMark = 0;
    mutable bool m_pairCountStale = false;
};
