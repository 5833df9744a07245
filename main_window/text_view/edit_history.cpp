// Undo and redo steps, with the rules by which edits join one step.
#include "main_window/text_view/edit_history.h"

#include <utility>

void EditHistory::clear()
{
    m_steps.clear();
    m_done = 0;
    m_mayJoin = false;
}

bool EditHistory::join(Kind kind, TextEdit &edit)
{
    if (!m_mayJoin || m_done == 0 || m_done != m_steps.size())
        return false;
    Step &step = m_steps.back();
    if (step.kind != kind)
        return false;
    if (kind == Kind::ProgramWrite) {
        step.edits.push_back(std::move(edit));
        return true;
    }
    TextEdit &last = step.edits.back();
    switch (kind) {
    case Kind::Typing:
        if (!edit.removed.empty() || !last.removed.empty() || edit.position != last.position + last.insertedLength)
            return false;
        last.insertedLength += edit.insertedLength;
        return true;
    case Kind::Backspace:
        if (edit.insertedLength != 0 || last.insertedLength != 0 || edit.position + edit.removed.size() != last.position)
            return false;
        last.removed.insert(0, edit.removed);
        last.position = edit.position;
        return true;
    case Kind::Delete:
        if (edit.insertedLength != 0 || last.insertedLength != 0 || edit.position != last.position)
            return false;
        last.removed += edit.removed;
        return true;
    default:
        return false;
    }
}

void EditHistory::record(Kind kind, TextEdit edit)
{
    if (join(kind, edit)) {
        return;
    }
    m_steps.resize(m_done);
    Kind stepKind = kind;
    if (kind == Kind::Typing && !edit.removed.empty())
        stepKind = Kind::Other; // typing over a selection: a step of its own
    m_steps.push_back(Step{stepKind, {}});
    m_steps.back().edits.push_back(std::move(edit));
    m_done = m_steps.size();
    m_mayJoin = stepKind != Kind::Other;
}

void EditHistory::undo(const Read &read, const Replace &replace)
{
    if (!canUndo())
        return;
    Step &step = m_steps[--m_done];
    for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
        it->inserted = read(it->position, it->insertedLength);
        replace(it->position, it->insertedLength, it->removed);
    }
    m_mayJoin = false;
}

void EditHistory::redo(const Replace &replace)
{
    if (!canRedo())
        return;
    Step &step = m_steps[m_done++];
    for (TextEdit &edit : step.edits) {
        replace(edit.position, edit.removed.size(), edit.inserted);
        edit.inserted.clear();
        edit.inserted.shrink_to_fit();
    }
    m_mayJoin = false;
}
