// Undo and redo steps, with the rules by which edits join one step.
#include "text_view/document/edit_history.h"

#include <algorithm>
#include <iterator>
#include <utility>

// Keeps steps of edits in a list that m_done splits: the steps before it are done, the rest
// undone. record() joins an edit to the last step, or drops the undone steps and adds a new one;
// undo() and redo() move m_done and change the text through the caller's callbacks. A done edit
// stores its removed units but only the length of what it inserted, which undo() reads from the
// text before taking it out. m_held counts the stored units, and trim() drops steps when they
// exceed the budget.
void EditHistory::clear()
{
    m_steps.clear();
    m_done = 0;
    m_mayJoin = false;
    m_held = 0;
}

std::size_t EditHistory::held(const Step &step)
{
    std::size_t units = 0;
    for (const TextEdit &edit : step.edits)
        units += edit.removed.size() + edit.inserted.size();
    return units;
}

bool EditHistory::join(Kind kind, TextEdit &edit)
{
    // This ignores m_mayJoin, so it can extend a step of any kind, even one just redone, as long
    // as no step is undone. m_held stays the same, since a done step stores no inserted units.
    if (kind == Kind::Continued) {
        if (m_done == 0 || m_done != m_steps.size() || !edit.removed.empty())
            return false;
        TextEdit &last = m_steps.back().edits.back();
        if (edit.position != last.position + last.insertedLength)
            return false;
        last.insertedLength += edit.insertedLength;
        return true;
    }
    if (!m_mayJoin || m_done == 0 || m_done != m_steps.size())
        return false;
    Step &step = m_steps.back();
    if (step.kind != kind)
        return false;
    // Joining can change how many removed units the step keeps, so the step leaves the count and
    // is counted anew.
    if (kind == Kind::ProgramWrite) {
        m_held -= held(step);
        joinWrite(step, std::move(edit));
        m_held += held(step);
        return true;
    }
    TextEdit &last = step.edits.back();
    switch (kind) {
    // A unit typed at 5 and the next at 6 become one edit at 5 with an insertedLength of 2.
    case Kind::Typing:
        if (!edit.removed.empty() || !last.removed.empty() || edit.position != last.position + last.insertedLength)
            return false;
        last.insertedLength += edit.insertedLength;
        return true;
    // Units go in front, as each backspace ends where the last began: "c" removed at 7, then "b"
    // at 6, give "bc" at 6.
    case Kind::Backspace:
        if (edit.insertedLength != 0 || last.insertedLength != 0
            || edit.position + edit.removed.size() != last.position)
            return false;
        last.removed.insert(0, edit.removed);
        last.position = edit.position;
        m_held += edit.removed.size();
        return true;
    case Kind::Delete:
        if (edit.insertedLength != 0 || last.insertedLength != 0 || edit.position != last.position)
            return false;
        last.removed += edit.removed;
        m_held += edit.removed.size();
        return true;
    default: return false;
    }
}

void EditHistory::joinWrite(Step &step, TextEdit &&edit)
{
    // The step's edits lie at [position, position + insertedLength) of the text before this
    // write, which replaces [begin, end) of it; the edits that meet that range, touching
    // included, become one edit over all of it.
    std::vector<TextEdit> &edits = step.edits;
    const std::size_t begin = edit.position;
    const std::size_t end = begin + edit.removed.size();
    const auto first = std::find_if(edits.begin(), edits.end(),
                                    [&](const TextEdit &e) { return e.position + e.insertedLength >= begin; });
    const auto last = std::find_if(first, edits.end(), [&](const TextEdit &e) { return e.position > end; });
    const std::ptrdiff_t delta =
        static_cast<std::ptrdiff_t>(edit.insertedLength) - static_cast<std::ptrdiff_t>(edit.removed.size());
    auto it = first;
    if (first != last) {
        // What the whole range held before the step: the met edits' removed units, and
        // between and around them the text this write removed, which the step never changed.
        const std::size_t from = std::min(begin, first->position);
        const std::size_t to = std::max(end, std::prev(last)->position + std::prev(last)->insertedLength);
        std::size_t length = to - from;
        for (auto e = first; e != last; ++e)
            length = length - e->insertedLength + e->removed.size();
        std::u16string before;
        before.reserve(length);
        std::size_t at = from; // in the text before this write
        for (auto e = first; e != last; ++e) {
            if (e->position > at)
                before.append(edit.removed, at - begin, e->position - at);
            before += e->removed;
            at = e->position + e->insertedLength;
        }
        if (at < to)
            before.append(edit.removed, at - begin, to - at);
        // Example: an edit at 10 with 2 units removed and 5 inserted meets a write of 1 unit over
        // [12, 18). The range is [10, 18), `before` gets the 2 units and the last 3 the write
        // removed, and 8 - 6 + 1 = 3 units count as inserted.
        TextEdit joined{from, std::move(before), to - from - edit.removed.size() + edit.insertedLength, {}};
        it = edits.erase(first, last);
        it = std::next(edits.insert(it, std::move(joined)));
    } else {
        it = std::next(edits.insert(first, std::move(edit)));
    }
    // Edits behind the write shift by its change in length, so that all positions are those of the
    // text after the step.
    for (; it != edits.end(); ++it)
        it->position = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(it->position) + delta);
}

void EditHistory::record(Kind kind, TextEdit edit)
{
    if (join(kind, edit)) {
        trim(m_steps.size() - 1);
        return;
    }
    // The undone steps no longer fit the changed text; their units must leave the count before the
    // resize destroys them.
    for (std::size_t i = m_done; i < m_steps.size(); ++i)
        m_held -= held(m_steps[i]);
    m_steps.resize(m_done);
    // A Continued edit that could not join starts a step that only further Continued edits can
    // extend.
    Kind stepKind = kind == Kind::Continued ? Kind::Other : kind;
    if (kind == Kind::Typing && !edit.removed.empty())
        stepKind = Kind::Other; // typing over a selection: a step of its own
    m_held += edit.removed.size();
    m_steps.push_back(Step{stepKind, {}});
    m_steps.back().edits.push_back(std::move(edit));
    m_done = m_steps.size();
    m_mayJoin = stepKind != Kind::Other;
    trim(m_steps.size() - 1);
}

// Drops the oldest done steps first, then the undone steps that would be redone last. Step `keep`,
// the one just recorded or undone, stays even if it alone exceeds the budget.
void EditHistory::trim(std::size_t keep)
{
    std::size_t dropFront = 0;
    while (m_held > m_budget && dropFront < m_done && dropFront != keep)
        m_held -= held(m_steps[dropFront++]);
    while (m_held > m_budget && m_steps.size() > m_done && m_steps.size() - 1 != keep) {
        m_held -= held(m_steps.back());
        m_steps.pop_back();
    }
    if (dropFront == 0)
        return;
    m_steps.erase(m_steps.begin(), m_steps.begin() + static_cast<std::ptrdiff_t>(dropFront));
    m_done -= dropFront;
}

void EditHistory::undo(const Read &read, const Replace &replace)
{
    if (!canUndo())
        return;
    Step &step = m_steps[--m_done];
    // Back to front, because positions are those of the text after the step: restoring a later
    // edit leaves the earlier positions valid.
    for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
        it->inserted = read(it->position, it->insertedLength);
        m_held += it->inserted.size();
        replace(it->position, it->insertedLength, it->removed);
    }
    m_mayJoin = false;
    trim(m_done);
}

// Undoes the last done step for good: its inserted units are not read, and it goes together with
// the undone steps after it, so nothing is left to redo.
void EditHistory::takeBack(const Replace &replace)
{
    if (!canUndo())
        return;
    const std::size_t last = m_done - 1;
    for (auto it = m_steps[last].edits.rbegin(); it != m_steps[last].edits.rend(); ++it)
        replace(it->position, it->insertedLength, it->removed);
    for (std::size_t i = last; i < m_steps.size(); ++i)
        m_held -= held(m_steps[i]);
    m_steps.resize(last);
    m_done = last;
    m_mayJoin = false;
}

void EditHistory::redo(const Replace &replace)
{
    if (!canRedo())
        return;
    Step &step = m_steps[m_done++];
    // Front to back, since each position counts on the edits before it being in place. The
    // inserted units are then in the text again, so their copy is freed.
    for (TextEdit &edit : step.edits) {
        replace(edit.position, edit.removed.size(), edit.inserted);
        m_held -= edit.inserted.size();
        std::u16string().swap(edit.inserted);
    }
    m_mayJoin = false;
}

std::string EditHistory::checkInvariant() const
{
    std::size_t units = 0;
    for (std::size_t s = 0; s < m_steps.size(); ++s) {
        const std::vector<TextEdit> &edits = m_steps[s].edits;
        if (edits.empty())
            return "step " + std::to_string(s) + " has no edit";
        for (std::size_t e = 0; e < edits.size(); ++e) {
            const TextEdit &edit = edits[e];
            if (e > 0 && edits[e - 1].position + edits[e - 1].insertedLength >= edit.position)
                return "the edits of step " + std::to_string(s) + " meet or are out of order";
            if (edit.inserted.size() != (s < m_done ? 0 : edit.insertedLength))
                return "step " + std::to_string(s) + " keeps the wrong inserted units";
        }
        units += held(m_steps[s]);
    }
    if (m_done > m_steps.size())
        return "more steps done than there are";
    if (units != m_held)
        return "the held count is " + std::to_string(m_held) + ", the steps hold " + std::to_string(units);
    // A single step may exceed the budget, as trim() spares the one it is told to keep.
    if (m_held > m_budget && m_steps.size() > 1)
        return "over the budget with more than one step";
    return {};
}
