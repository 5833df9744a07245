// Keys of the exact text view.
#include "text_view/input/key_input.h"

#include "text_view/document/atoms.h"
#include "text_view/document/qt_string.h"
#include "text_view/input/input_method.h"
#include "text_view/layout/text_boundaries.h"

#include <QKeyEvent>

#include <algorithm>
#include <iterator>

namespace {

using K = QKeySequence;

// What a key's text may put in the text: nothing that is a control character (the
// text of Ctrl+letter combinations, Escape, Tab...).
bool IsTypable(const QString &text)
{
    // The check on emptiness is needed because none_of holds for an empty range: a key that gives
    // no text, such as an arrow or Shift alone, would otherwise count as typable.
    if (text.isEmpty())
        return false;
    // One control character refuses the whole text. The halves of a surrogate pair have another
    // category, so a character outside the BMP passes.
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

bool IsPlainBackspace(const QKeyEvent *event)
{
    // Shift and the keypad flag are masked out, so Shift+Backspace still counts as plain; with
    // Ctrl, Alt or Meta held the result is false and the key is left to the bindings.
    return event->key() == Qt::Key_Backspace && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
}

bool IsRedoAlias(const QKeyEvent *event)
{
    // The modifiers are compared whole, so Ctrl+Shift+Y is no redo. Where the platform already has
    // Ctrl+Y as its Redo key, the table in keyPress takes it first.
    return event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier;
}

} // namespace

// The first binding whose key matches wins. Edits are ignored in a read-only view.
const ExactTextInput::Binding ExactTextInput::Bindings[] = {
    {K::Undo, false, false, &ExactTextInput::undo},
    {K::Redo, false, false, &ExactTextInput::redo},
    {K::Copy, false, false, &ExactTextInput::copy},
    {K::Cut, false, false, &ExactTextInput::cut},
    {K::Paste, false, false, &ExactTextInput::paste},
    {K::SelectAll, false, false, &ExactTextInput::selectAll},
    {K::MoveToNextChar, false, false, &ExactTextInput::nextChar},
    {K::SelectNextChar, true, false, &ExactTextInput::nextChar},
    {K::MoveToPreviousChar, false, false, &ExactTextInput::previousChar},
    {K::SelectPreviousChar, true, false, &ExactTextInput::previousChar},
    {K::MoveToNextWord, false, false, &ExactTextInput::nextWord},
    {K::SelectNextWord, true, false, &ExactTextInput::nextWord},
    {K::MoveToPreviousWord, false, false, &ExactTextInput::previousWord},
    {K::SelectPreviousWord, true, false, &ExactTextInput::previousWord},
    {K::MoveToNextLine, false, false, &ExactTextInput::nextLine},
    {K::SelectNextLine, true, false, &ExactTextInput::nextLine},
    {K::MoveToPreviousLine, false, false, &ExactTextInput::previousLine},
    {K::SelectPreviousLine, true, false, &ExactTextInput::previousLine},
    {K::MoveToNextPage, false, false, &ExactTextInput::nextPage},
    {K::SelectNextPage, true, false, &ExactTextInput::nextPage},
    {K::MoveToPreviousPage, false, false, &ExactTextInput::previousPage},
    {K::SelectPreviousPage, true, false, &ExactTextInput::previousPage},
    {K::MoveToStartOfLine, false, false, &ExactTextInput::lineStart},
    {K::SelectStartOfLine, true, false, &ExactTextInput::lineStart},
    {K::MoveToStartOfBlock, false, false, &ExactTextInput::lineStart},
    {K::SelectStartOfBlock, true, false, &ExactTextInput::lineStart},
    {K::MoveToEndOfLine, false, false, &ExactTextInput::lineEnd},
    {K::SelectEndOfLine, true, false, &ExactTextInput::lineEnd},
    {K::MoveToEndOfBlock, false, false, &ExactTextInput::lineEnd},
    {K::SelectEndOfBlock, true, false, &ExactTextInput::lineEnd},
    {K::MoveToStartOfDocument, false, false, &ExactTextInput::documentStart},
    {K::SelectStartOfDocument, true, false, &ExactTextInput::documentStart},
    {K::MoveToEndOfDocument, false, false, &ExactTextInput::documentEnd},
    {K::SelectEndOfDocument, true, false, &ExactTextInput::documentEnd},
    // Shift+Enter too: a line break is CR LF.
    {K::InsertParagraphSeparator, false, true, &ExactTextInput::lineBreak},
    {K::InsertLineSeparator, false, true, &ExactTextInput::lineBreak},
    {K::DeleteStartOfWord, false, true, &ExactTextInput::deleteWordBefore},
    {K::DeleteEndOfWord, false, true, &ExactTextInput::deleteWordAfter},
    {K::Delete, false, true, &ExactTextInput::deleteForward},
};

bool ExactTextInput::claimsShortcut(const QKeyEvent *event) const
{
    const bool bound = std::any_of(std::begin(Bindings), std::end(Bindings),
                                   [&](const Binding &binding) { return event->matches(binding.key); });
    // Read-only is not looked at here: keys that edit are claimed all the same, and keyPress then
    // ignores them.
    return bound || IsRedoAlias(event) || (IsTypable(event->text()) && !(event->modifiers() & Qt::ControlModifier));
}

void ExactTextInput::keyPress(QKeyEvent *event)
{
    ExactTextInputMethod::forgetPressCommit();
    const auto binding =
        std::find_if(std::begin(Bindings), std::end(Bindings), [&](const Binding &b) { return event->matches(b.key); });
    // AltGr arrives as Ctrl+Alt on Windows, so text with both held is typed, as "@" is on a German
    // layout, while text with Ctrl alone is not.
    const bool typed = IsTypable(event->text())
                       && (!(event->modifiers() & Qt::ControlModifier) || (event->modifiers() & Qt::AltModifier));
    // A bound key goes by its flag in the table alone. Undo, redo, cut and paste carry false
    // there, so they reach m_view.run in a read-only view too.
    const bool edits = binding != std::end(Bindings) ? binding->edits : IsPlainBackspace(event) || typed;
    // This comes before anything is run, so a refused key leaves the text alone, and the ignored
    // event can go on to the parent widget.
    if (edits && m_view.isReadOnly()) {
        event->ignore();
        return;
    }
    if (binding != std::end(Bindings)) {
        (this->*binding->run)(binding->select);
    } else if (IsRedoAlias(event)) {
        redo(false);
    } else if (IsPlainBackspace(event)) {
        backspace(false);
    } else if (typed) {
        // The selection is read only after prepareUserEdit has returned, so that anything it
        // changes is already in the positions used below.
        if (!m_view.prepareUserEdit())
            return;
        const QString text = event->text();
        // The size is in UTF-16 units: "a" with no selection is Typing, while a surrogate pair
        // (size 2), or "a" typed over a selection, is Other.
        const bool single = text.size() == 1 && !m_view.hasSelection();
        m_view.userReplace(m_view.selectionStart().at, m_view.selectionEnd().at, toView(text),
                           single ? EditHistory::Kind::Typing : EditHistory::Kind::Other);
    } else {
        event->ignore();
        return;
    }
    // A key that was handled but changed nothing, such as Up on the first line, is accepted too
    // and does not go on to the parent.
    event->accept();
}

// ---- Moves -------------------------------------------------------------------------

void ExactTextInput::moveTo(TextPos to, bool select)
{
    if (!select)
        m_desiredX = -1;
    m_view.moveCaret(to, select);
}

void ExactTextInput::moveKeepingX(TextPos to, bool select)
{
    // The x is held here and written back after the move, so that a forgetDesiredX called during
    // moveCaret cannot lose it. Without this, going down from x 300 through a short line would
    // carry on from the short line's end.
    const qreal x = m_desiredX;
    m_view.moveCaret(to, select);
    m_desiredX = x;
}

// Works out where a vertical move lands without moving the caret, but sets m_desiredX when there
// is none, so callers pass the result on to moveKeepingX, not moveTo.
TextPos ExactTextInput::verticalMove(TextPos from, long lines)
{
    // The layout around the position comes first, since the line and the x asked for below depend
    // on it.
    m_view.layOutAround(from);
    const LineNo line = m_view.lineOf(from);
    // A negative x means none is kept: the first move of a run takes it from the caret, and the
    // following ones reuse it.
    if (m_desiredX < 0)
        m_desiredX = m_view.xOf(from);
    const long target = static_cast<long>(line.index) + lines;
    // A single step up from the first line stays where it is; a longer one goes to the start of
    // the text.
    if (target < 0)
        return lines < -1 ? TextPos{0} : from;
    if (target >= static_cast<long>(m_view.lineCount().index))
        return lines > 1 ? TextPos{m_view.text().size()} : from;
    return m_view.positionIn(LineNo{static_cast<std::size_t>(target)}, m_desiredX);
}

void ExactTextInput::nextChar(bool select)
{
    // With a selection and no Shift the caret goes to the selection's end without a further step:
    // with 2 to 4 selected, Right gives 4, even when the caret is at 2.
    const TextPos caret = m_view.caret();
    if (m_view.hasSelection() && !select)
        moveTo(m_view.selectionEnd(), false);
    else
        moveTo(TextPos{exact_text::nextCaretPosition(m_view.text(), caret.at)}, select);
}

void ExactTextInput::previousChar(bool select)
{
    // The mirror of nextChar: with 2 to 4 selected, Left gives 2, wherever the caret is.
    const TextPos caret = m_view.caret();
    if (m_view.hasSelection() && !select)
        moveTo(m_view.selectionStart(), false);
    else
        moveTo(TextPos{exact_text::previousCaretPosition(m_view.text(), caret.at)}, select);
}

void ExactTextInput::nextWord(bool select)
{
    // Unlike nextChar, this starts from the caret even when there is a selection to collapse.
    moveTo(TextPos{exact_text::nextWordStart(m_view.text(), m_view.caret().at)}, select);
}

void ExactTextInput::previousWord(bool select)
{
    moveTo(TextPos{exact_text::previousWordStart(m_view.text(), m_view.caret().at)}, select);
}

void ExactTextInput::nextLine(bool select)
{
    // verticalMove runs first, as the argument, so the x it may set is already there when
    // moveKeepingX saves it.
    moveKeepingX(verticalMove(m_view.caret(), 1), select);
}

void ExactTextInput::previousLine(bool select)
{
    moveKeepingX(verticalMove(m_view.caret(), -1), select);
}

void ExactTextInput::nextPage(bool select)
{
    const int page = m_view.visibleLines();
    // The target is worked out from the caret before the scroll, and the caret moves after it.
    const TextPos to = verticalMove(m_view.caret(), page);
    m_view.scrollBy(page);
    moveKeepingX(to, select);
}

void ExactTextInput::previousPage(bool select)
{
    const int page = m_view.visibleLines();
    const TextPos to = verticalMove(m_view.caret(), -page);
    m_view.scrollBy(-page);
    moveKeepingX(to, select);
}

void ExactTextInput::lineStart(bool select)
{
    // As in verticalMove, the line is asked for only once the text around the caret is laid out.
    m_view.layOutAround(m_view.caret());
    moveTo(m_view.lineStart(m_view.lineOf(m_view.caret())), select);
}

void ExactTextInput::lineEnd(bool select)
{
    m_view.layOutAround(m_view.caret());
    moveTo(m_view.lineEnd(m_view.lineOf(m_view.caret())), select);
}

void ExactTextInput::documentStart(bool select)
{
    moveTo(TextPos{0}, select);
}

void ExactTextInput::documentEnd(bool select)
{
    moveTo(TextPos{m_view.text().size()}, select);
}

// ---- Edits -------------------------------------------------------------------------

void ExactTextInput::undo(bool)
{
    // The unnamed flag only makes the method fit Action, so that commands and edits can share the
    // table with the moves.
    m_view.run(TextEditing::Command::Undo);
}

void ExactTextInput::redo(bool)
{
    m_view.run(TextEditing::Command::Redo);
}

void ExactTextInput::copy(bool)
{
    m_view.run(TextEditing::Command::Copy);
}

void ExactTextInput::cut(bool)
{
    m_view.run(TextEditing::Command::Cut);
}

void ExactTextInput::paste(bool)
{
    m_view.run(TextEditing::Command::Paste);
}

void ExactTextInput::selectAll(bool)
{
    m_view.run(TextEditing::Command::SelectAll);
}

void ExactTextInput::lineBreak(bool)
{
    // The break replaces the selection, if any, and goes in as two units with the kind Other, not
    // Typing.
    if (m_view.prepareUserEdit())
        m_view.userReplace(m_view.selectionStart().at, m_view.selectionEnd().at, u"\r\n", EditHistory::Kind::Other);
}

// Callers must have had true from prepareUserEdit, as it is not asked again here. An empty range
// with no selection makes no edit, so deleting at an end of the text does nothing.
void ExactTextInput::erase(std::size_t begin, std::size_t end, EditHistory::Kind kind)
{
    // The selection wins over the range and the caller's kind: with 3 to 7 selected, Ctrl+Delete
    // removes just those units, as Other.
    if (m_view.hasSelection())
        m_view.userReplace(m_view.selectionStart().at, m_view.selectionEnd().at, {}, EditHistory::Kind::Other);
    else if (begin < end)
        m_view.userReplace(begin, end, {}, kind);
}

void ExactTextInput::deleteWordBefore(bool)
{
    if (!m_view.prepareUserEdit())
        return;
    const std::size_t caret = m_view.caret().at;
    // With the caret at 11 and the word start before it at 6, [6, 11) goes.
    erase(exact_text::previousWordStart(m_view.text(), caret), caret, EditHistory::Kind::Other);
}

void ExactTextInput::deleteWordAfter(bool)
{
    if (!m_view.prepareUserEdit())
        return;
    const std::size_t caret = m_view.caret().at;
    erase(caret, exact_text::nextWordStart(m_view.text(), caret), EditHistory::Kind::Other);
}

void ExactTextInput::backspace(bool)
{
    if (!m_view.prepareUserEdit())
        return;
    const std::size_t caret = m_view.caret().at;
    // The length is in units: a two-unit atom before caret 5 gives [3, 5). The subtraction is
    // unsigned, so the length must never exceed the caret.
    erase(caret - exact_text::atomLengthBefore(m_view.text(), caret), caret, EditHistory::Kind::Backspace);
}

void ExactTextInput::deleteForward(bool)
{
    if (!m_view.prepareUserEdit())
        return;
    const std::size_t caret = m_view.caret().at;
    // Delete takes a whole grapheme cluster, Backspace one code point, as in Qt's boxes.
    erase(caret, exact_text::nextCaretPosition(m_view.text(), caret), EditHistory::Kind::Delete);
}
