// The input-method side of an exact text view: a composition, shown at the caret until
// it is committed, and what the input method is told of the text around the caret.
#pragma once

#include "text_view/editing/text_editing.h"

#include <QList>
#include <QString>
#include <QTextLayout>
#include <QVariant>

#include <optional>
#include <utility>

class QInputMethodEvent;

class ExactTextInputMethod
{
public:
    explicit ExactTextInputMethod(TextEditing &view)
        : m_view(view)
    {
    }

    void inputMethodEvent(QInputMethodEvent *event);
    // Nothing for a query the widget answers as any widget does.
    std::optional<QVariant> inputMethodQuery(Qt::InputMethodQuery query) const;
    const QString &preedit() const { return m_preedit; }
    int preeditCursor() const { return m_preeditCursor; }
    const QList<QTextLayout::FormatRange> &preeditFormats() const { return m_preeditFormats; }

    // Commits a composition where it was typed: the input method is asked to, and what it
    // leaves composing goes in as it stands.
    void commitComposition();
    // Input other than the input method's ends the watch for a repeated commit.
    static void forgetPressCommit();

private:
    void commitFrom(QInputMethodEvent *event);
    void takePreedit(QInputMethodEvent *event);
    // `base`: where the surrounding text the input method was given starts.
    void takeSelection(QInputMethodEvent *event, std::size_t base);
    // The stretch of the caret's paragraph that input methods see, [begin, end).
    std::pair<std::size_t, std::size_t> surrounding() const;

    TextEditing &m_view;
    QString m_preedit;
    int m_preeditCursor = 0;
    QList<QTextLayout::FormatRange> m_preeditFormats;
};
