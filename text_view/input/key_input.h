// The keyboard side of an exact text view: which key does what.
#pragma once

#include "text_view/document/edit_history.h"
#include "text_view/document/positions.h"
#include "text_view/editing/text_editing.h"

#include <QKeySequence>

class QKeyEvent;

class ExactTextInput
{
public:
    explicit ExactTextInput(TextEditing &view)
        : m_view(view)
    {
    }

    // Claims the shortcuts the view handles itself, before the window's shortcuts see them.
    bool claimsShortcut(const QKeyEvent *event) const;
    void keyPress(QKeyEvent *event);

    // The x that up and down moves keep, forgotten when the caret moves otherwise.
    void forgetDesiredX() { m_desiredX = -1; }

private:
    using Action = void (ExactTextInput::*)(bool select);
    struct Binding {
        QKeySequence::StandardKey key;
        bool select;
        bool edits;
        Action run;
    };
    static const Binding Bindings[];

    void moveTo(TextPos to, bool select);
    void moveKeepingX(TextPos to, bool select);
    TextPos verticalMove(TextPos from, long lines);

    void undo(bool);
    void redo(bool);
    void copy(bool);
    void cut(bool);
    void paste(bool);
    void selectAll(bool);
    void nextChar(bool select);
    void previousChar(bool select);
    void nextWord(bool select);
    void previousWord(bool select);
    void nextLine(bool select);
    void previousLine(bool select);
    void nextPage(bool select);
    void previousPage(bool select);
    void lineStart(bool select);
    void lineEnd(bool select);
    void documentStart(bool select);
    void documentEnd(bool select);
    void lineBreak(bool);
    void deleteWordBefore(bool);
    void deleteWordAfter(bool);
    void backspace(bool);
    void deleteForward(bool);
    // Deletes the selection if there is one, else [begin, end).
    void erase(std::size_t begin, std::size_t end, EditHistory::Kind kind);

    TextEditing &m_view;
    qreal m_desiredX = -1; // kept through up and down moves
};
