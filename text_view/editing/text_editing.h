// What an exact text view offers the parts that act on it (keys, input methods, the
// pointer, pastes, screen readers): its caret, its text, its lines and its edits. The
// parts reach the widget through this alone, as KTextEditor's KateViewInternal calls the
// view's public editing API.
#pragma once

#include "text_view/document/edit_history.h"
#include "text_view/document/positions.h"
#include "text_view/document/text_ref.h"

#include <QClipboard>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace exact_clipboard {
class Snapshot;
}

class TextEditing
{
public:
    // How a paste from another program, or a copy, goes.
    enum class Transfer {
        Idle,
        Waiting, // for another program that has not answered for half a second
        GaveUp, // the other program stopped answering: nothing changed
        OutOfMemory, // the text did not fit in memory: nothing changed
    };
    // The commands of the context menu, as its slots run them.
    // TakeBack undoes the last step and forgets it, with no redo: what a given-up paste leaves.
    enum class Command { Undo, Redo, TakeBack, Cut, Copy, Paste, Delete, SelectAll };

    // The widget, and the viewport the text is drawn on.
    virtual QWidget &widget() = 0;
    virtual QWidget &viewportWidget() = 0;
    // Whether `object` is an exact text view (the source or target of a drag of ours).
    virtual bool isTextView(const QObject *object) const = 0;

    // ---- What it holds

    virtual TextRef text() const = 0;
    virtual TextPos caret() const = 0;
    virtual TextPos anchor() const = 0;
    bool hasSelection() const { return caret() != anchor(); }
    TextPos selectionStart() const { return std::min(caret(), anchor()); }
    TextPos selectionEnd() const { return std::max(caret(), anchor()); }
    std::u16string selectedText() const;
    virtual bool isReadOnly() const = 0;
    // Whether other programs' line breaks become CR LF as they go in.
    virtual bool normalizesPastes() const = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    // The 1-based positions underlined as errors, ascending.
    virtual const std::vector<std::size_t> &errorPositions() const = 0;

    // ---- The caret

    // Never inside an atom: such a place moves to after it. Forgets the x that up and
    // down keep.
    virtual void setSelection(TextPos anchor, TextPos caret) = 0;
    void setCaret(TextPos caret) { setSelection(caret, caret); }
    // The caret goes to `to`, the anchor with it unless `select`; the view follows it.
    virtual void moveCaret(TextPos to, bool select) = 0;
    virtual void forgetDesiredX() = 0;
    virtual void ensureCaretVisible() = 0;
    // Offers the selection to X11's middle click.
    virtual void publishSelection() = 0;

    // ---- Edits

    // Before a user edit takes its range: a paste still going in is put in whole and the
    // owner may write; false when the view takes no edits.
    virtual bool prepareUserEdit() = 0;
    // An edit as the user's own: recorded for undo (joined by `kind`), raises textEdited,
    // leaves the caret after what it put in. `owned`, the string `with` views, is taken
    // over when the range is the whole text.
    virtual void userReplace(std::size_t begin, std::size_t end, std::u16string_view with, EditHistory::Kind kind,
                             std::u16string *owned = nullptr) = 0;
    // The units go in at `at` as the rest of the last undo step. A caret left at `at`
    // follows them; one the user put elsewhere meanwhile stays on its text. `owned`, the
    // string `units` views, is taken over when given (a long one is then not copied).
    virtual void insertContinuing(std::size_t at, std::u16string_view units, std::u16string *owned = nullptr) = 0;
    // Room for this many more units and their lines, so that a long paste never moves the
    // text or its line starts. Room a paste does not fill costs address space, not memory.
    virtual void reserve(std::size_t units) = 0;
    virtual void run(Command command) = 0;
    // Pastes the clipboard or X11's selection at the caret, when it comes.
    virtual void pasteFrom(QClipboard::Mode mode) = 0;
    // Commits an input method's composition where it was typed.
    virtual void commitComposition() = 0;

    // ---- Copies and transfers

    // One copy of the selection, shared by the clipboard and the middle click until the
    // selection or the text changes; null (and the failure reported) when memory runs out.
    virtual const exact_clipboard::Snapshot *selectionSnapshot() = 0;
    virtual void reportTransfer(Transfer transfer) = 0;
    // The most bytes a paste or a copy may take.
    virtual std::size_t memoryBudget() const = 0;

    // ---- Lines and places, in viewport coordinates

    // Makes the lines around `position` (a page either side) show right, so that the
    // questions below answer exactly there; the lines on screen always do.
    virtual void layOutAround(TextPos position) = 0;

    virtual LineNo lineCount() const = 0;
    virtual LineNo firstVisibleLine() const = 0;
    virtual int visibleLines() const = 0;
    virtual int lineHeight() const = 0;
    // Scrolls by this many lines, within the text.
    virtual void scrollBy(long lines) = 0;
    // The visual line that shows the unit at `position` (at a wrap, the line it starts).
    virtual LineNo lineOf(TextPos position) const = 0;
    virtual TextPos lineStart(LineNo line) const = 0;
    // Where End puts the caret on the line.
    virtual TextPos lineEnd(LineNo line) const = 0;
    virtual qreal xOf(TextPos position) const = 0;
    // The caret place on `line` nearest to x.
    virtual TextPos positionIn(LineNo line, qreal x) const = 0;
    // The caret place nearest to the point.
    virtual TextPos positionAt(QPointF point) const = 0;
    // The atom under the point, if any (not a line break).
    virtual std::optional<TextPos> atomAt(QPointF point) const = 0;
    // The rectangle of the atom at `position` (a line break's: a narrow box at its line's end).
    virtual QRectF atomRect(TextPos position) const = 0;
    virtual QRect caretRect() const = 0;

protected:
    ~TextEditing() = default;
};
