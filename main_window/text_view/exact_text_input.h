// The keyboard and input-method side of an exact text view: which key does what, and
// an input method's composition until it is committed.
#pragma once

#include "main_window/text_view/edit_history.h"
#include "main_window/text_view/exact_text.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QVariant>

#include <optional>

class ExactTextView;
class QInputMethodEvent;
class QKeyEvent;

class ExactTextInput
{
public:
    explicit ExactTextInput(ExactTextView &view)
        : m_view(view)
    {
    }

    // Claims the shortcuts the view handles itself, before the window's shortcuts see them.
    bool claimsShortcut(const QKeyEvent *event) const;
    void keyPress(QKeyEvent *event);

    void inputMethodEvent(QInputMethodEvent *event);
    // Nothing for a query the widget answers as any widget does.
    std::optional<QVariant> inputMethodQuery(Qt::InputMethodQuery query) const;
    const QString &preedit() const { return m_preedit; }
    int preeditCursor() const { return m_preeditCursor; }
    const QList<QTextLayout::FormatRange> &preeditFormats() const { return m_preeditFormats; }

    // Commits a composition where it was typed: the input method is asked to, and what it
    // leaves composing goes in as it stands.
    void commitComposition();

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

    void commitFrom(QInputMethodEvent *event);
    void takePreedit(QInputMethodEvent *event);
    void takeSelection(QInputMethodEvent *event);
    // The stretch of the caret's paragraph that input methods see, [begin, end).
    std::pair<std::size_t, std::size_t> surrounding() const;

    ExactTextView &m_view;
    qreal m_desiredX = -1; // kept through up and down moves

    // The input method's composition, shown at the caret and not yet in the text.
    QString m_preedit;
    int m_preeditCursor = 0;
    QList<QTextLayout::FormatRange> m_preeditFormats;
};
