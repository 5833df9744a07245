// The undo and redo steps of an exact text view, over its exact text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One replacement of a text's range. The inserted units are not kept while the edit is
// done (they are in the text then); undoing takes them from the text, for redo.
struct TextEdit {
    std::size_t position = 0;
    std::u16string removed;
    std::size_t insertedLength = 0;
    std::u16string inserted; // only while undone
};

// Invariant: a step's edits lie in text order, apart from each other, each holding the units
// its range held before the step (and, while undone, the units it put there); the steps hold
// at most the budget's units, unless there is one step only.
class EditHistory
{
public:
    enum class Kind {
        Typing, // one unit typed; joins the typing right before it
        Backspace, // joins the backspaces right before it
        Delete, // joins the deletes right before it
        Other, // a paste, cut, drop, line break, input method commit: a step of its own
        ProgramWrite, // the program's write: joins the program's writes right before it, never the user's edits
        Continued, // the rest of a long paste, right after what it put in so far: joins that step
    };

    // 64 MiB of held text; past it the oldest steps are forgotten.
    static constexpr std::size_t DefaultBudget = 32 * 1024 * 1024;

    explicit EditHistory(std::size_t budget = DefaultBudget)
        : m_budget(budget)
    {
    }

    // Records an edit that has just been made to the text.
    void record(Kind kind, TextEdit edit);

    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }
    bool lastIsProgramWrite() const { return canUndo() && m_steps[m_done - 1].kind == Kind::ProgramWrite; }

    // Undoes the last step: for each of its edits, last first, `replace` puts the removed
    // units back over the inserted ones, which `read` gives first (they are kept for redo).
    using Read = std::function<std::u16string(std::size_t position, std::size_t length)>;
    using Replace = std::function<void(std::size_t position, std::size_t length, std::u16string_view with)>;
    void undo(const Read &read, const Replace &replace);
    // Redoes the next step, first edit first.
    void redo(const Replace &replace);
    // Undoes the last step and forgets it, with every step after it: what a paste that was
    // given up leaves. Nothing is read or kept for redo.
    void takeBack(const Replace &replace);

    void clear();
    std::size_t stepCount() const { return m_steps.size(); }
    // The units of text the steps hold, removed and (while undone) inserted.
    std::size_t heldUnits() const { return m_held; }

    // What breaks the invariant (empty when it holds).
    std::string checkInvariant() const;

private:
    struct Step {
        Kind kind;
        std::vector<TextEdit> edits;
    };
    bool join(Kind kind, TextEdit &edit);
    // A program write into the step's edits: the edits it meets become one, which keeps
    // what their range held before the step and nothing of what the step wrote meanwhile.
    void joinWrite(Step &step, TextEdit &&edit);
    static std::size_t held(const Step &step);
    // While the steps hold more than the budget, forgets the oldest done steps, then the
    // last undone ones, never the one at `keep`.
    void trim(std::size_t keep);

    std::vector<Step> m_steps;
    std::size_t m_done = 0; // m_steps[0, m_done) are done
    bool m_mayJoin = false;
    std::size_t m_budget;
    std::size_t m_held = 0;
};
