// The text box of both halves of the main window: holds, shows, copies and edits every
// UTF-16 code unit exactly as it is, at the same speed for a text of any length.
#pragma once

#include "text_view/document/exact_document.h"
#include "text_view/document/line_breaks.h"
#include "text_view/document/positions.h"
#include "text_view/editing/text_editing.h"
#include "text_view/input/clipboard.h"
#include "text_view/layout/line_geometry.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ExactTextInput;
class ExactTextInputMethod;
class ExactTextPointer;
class ExactTextPaste;
class ExactTextRenderer;
class QAccessibleInterface;
class QMimeData;
class X11Drop;

// The text is held once, in the document, and is the truth. A CR LF is one line break;
// every other code unit is one place on screen, the invisible ones as a named mark.
// The parts: the document (text, history, underlines), the line geometry (visual lines
// from cached advances, only the lines on screen shaped), the renderer (painting), the
// key, input-method, pointer and paste input and what screen readers read, which act on the
// view through TextEditing alone. The view holds the caret, the scrolling, and the glue.
class ExactTextView : public QAbstractScrollArea, private TextEditing, private ExactDocument::Observer
{
    Q_OBJECT

public:
    // How a paste of other programs' text treats its line breaks. Text copied out of a
    // view (in the exact format) always goes in as it is.
    enum class PasteMode {
        Exact, // every code unit goes in as it is
        NormalizeLineBreaks // "\r\n", "\n" and "\r" all become "\r\n"
    };
    using ChangedRange = ExactDocument::ChangedRange;
    // How a paste from another program, or a copy, goes.
    using Transfer = TextEditing::Transfer;

    static const QString ExactMimeType;

    explicit ExactTextView(QWidget *parent = nullptr);
    ~ExactTextView() override;

    TextRef text() const override { return m_document.text(); }
    const ExactDocument &document() const { return m_document; }

    // The program's write: raises no textEdited, replaces only the range that differs, and is
    // one undo step of its own (never joined with typing). The caret and the anchor move
    // as a QTextCursor's do: before the range they stay, after it they move with their
    // text, and in it or at either of its edges they go after what it puts in; a selection
    // of the whole text stays one. The view stays on the same text.
    void setText(std::u16string_view text);
    // The same with a text the view takes over when it replaces the whole text (say, the
    // box was empty), so that no second copy of it is made. `clearOfWarnings`: the writer
    // knows the warning test holds for none of its units (a conversion's result), so that a
    // long write leaves the underlines counted.
    void setTextTaking(std::u16string &&text, bool clearOfWarnings = false);
    // The program's write of one range, [begin, end) replaced by `with`: as setText, for a
    // writer that knows what changed and need not compare the whole text.
    void writeRange(TextPos begin, TextPos end, std::u16string_view with);
    // The same with a text the view takes over when it replaces the whole text;
    // `clearOfWarnings` as for setTextTaking().
    void writeRangeTaking(TextPos begin, TextPos end, std::u16string &&with, bool clearOfWarnings = false);

    // What changed since the last call (or since the view was made).
    std::optional<ChangedRange> takeChangedRange() { return m_document.takeChangedRange(); }
    bool hasChangedRange() const { return m_document.hasChangedRange(); }

    void setPasteMode(PasteMode mode) { m_pasteMode = mode; }
    PasteMode pasteMode() const { return m_pasteMode; }

    void setReadOnly(bool readOnly);
    bool isReadOnly() const override { return m_readOnly; }

    // A red wavy underline under the characters at these 1-based positions (say, those
    // that cannot be converted at all); an empty list removes it.
    void setErrorPositions(const std::vector<std::size_t> &positions);
    const std::vector<std::size_t> &errorPositions() const override { return m_document.errorPositions(); }

    // A wavy underline in a colour of its own under every unit for which `test` holds
    // (say, the characters that convert only approximately); counted as the text changes.
    void setWarningTest(const std::function<bool(char16_t)> &test);
    std::size_t warningCount() const { return m_document.warningCount(); }
    std::optional<TextPos> firstWarning() const { return m_document.firstWarning(); }
    std::size_t surrogatePairCount() const { return m_document.surrogatePairCount(); }
    std::size_t codePointsBefore(TextPos position) const { return m_document.codePointsBefore(position); }
    static QColor warningColour();

    // Whether a unit shows as an invisible mark, and the mark's label ("NUL", "CR"...).
    static bool isMark(char16_t unit);
    static QString markLabel(char16_t unit);

    // The caret and the selection, in text positions.
    TextPos caret() const override { return m_caret; }
    TextPos anchor() const override { return m_anchor; }
    using TextEditing::hasSelection;
    using TextEditing::selectedText;
    using TextEditing::selectionEnd;
    using TextEditing::selectionStart;
    // Never inside a line break or a surrogate pair: such a place moves to after it.
    void setSelection(TextPos anchor, TextPos caret) override;
    using TextEditing::setCaret;

    // Geometry, in viewport coordinates.
    QRect caretRect() const override;
    // The rectangle of the atom at `position` (a line break's: a narrow box at its line's end).
    QRectF atomRect(TextPos position) const override;
    // The caret place nearest to the point.
    TextPos positionAt(QPointF point) const override;
    LineNo visualLineCount() const { return m_geometry.count(); }
    TextPos visualLineStart(LineNo line) const { return m_geometry.start(line); }
    const VisualLines &visualLines() const { return m_geometry.lines(); }
    // The visual line that shows the unit at `position` (at a wrap, the line it starts).
    LineNo visualLineOf(TextPos position) const { return lineOfCaret(position); }
    LineNo firstVisibleLine() const override;
    int lineHeight() const override { return m_geometry.lineHeight(); }
    void ensureCaretVisible() override;
    // Wraps now what is still an estimate (it is wrapped where it is needed).
    void finishLayout();

    // An edit as the user's own (typing, paste...): recorded for undo, raises textEdited.
    void replaceAsUser(TextPos begin, TextPos end, std::u16string_view with);

    bool isUndoAvailable() const { return m_document.history().canUndo(); }
    bool isRedoAvailable() const { return m_document.history().canRedo(); }
    const EditHistory &history() const { return m_document.history(); }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    QSize sizeHint() const override { return {256, 192}; }
    QSize minimumSizeHint() const override { return {50, 50}; }

public slots:
    void undoEdit();
    void redoEdit();
    void copy();
    void cut();
    void paste();
    // Puts in now the rest of a long paste that is still going in a slice at a time.
    void finishPaste();
    bool isPasting() const;
    // Bytes of the clipboard a slice of a long paste decodes.
    void setPasteSliceBytes(std::size_t bytes);
    // A paste from another program that has not come yet; Esc or any edit drops it.
    bool isWaitingForOtherProgram() const;
    // How long another program may stay silent during a paste before it is given up.
    void setOtherProgramTimeout(int milliseconds);
    Transfer transfer() const { return m_transfer; }
    // The most bytes a paste or a copy may take (tests of a short memory).
    void setMemoryBudget(std::size_t bytes) { m_memoryBudget = bytes; }
    std::size_t memoryBudget() const override { return m_memoryBudget; }
    void selectAll();
    void deleteSelection();

signals:
    // A key, a click, an input method's event or a command (typing, a move, select all,
    // deleting, paste, cut, drop, undo...) is about to act on the text or the caret, and a
    // paste still going in is all in: a slot may still write the text, and the input then
    // applies to the text as written.
    void aboutToAct();
    // The user changed the text. Never raised by a program write.
    void textEdited();
    void undoAvailable(bool available);
    void redoAvailable(bool available);
    void selectionChanged();
    void caretMoved();
    // A paste from another program, or a copy, waits, failed, or is over.
    void transferChanged(ExactTextView::Transfer transfer);

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // TextEditing: what the input and accessibility parts act on.
    QWidget &widget() override { return *this; }
    QWidget &viewportWidget() override { return *viewport(); }
    bool isTextView(const QObject *object) const override;
    bool normalizesPastes() const override { return m_pasteMode == PasteMode::NormalizeLineBreaks; }
    bool canUndo() const override { return isUndoAvailable(); }
    bool canRedo() const override { return isRedoAvailable(); }
    void forgetDesiredX() override;
    void publishSelection() override { publishSelection(false); }
    void insertContinuing(std::size_t at, std::u16string_view units, std::u16string *owned = nullptr) override;
    void reserve(std::size_t units) override
    {
        m_document.reserve(units);
        m_geometry.reserve(units);
    }
    void run(Command command) override;
    void pasteFrom(QClipboard::Mode mode) override;
    void commitComposition() override;
    LineNo lineCount() const override { return m_geometry.count(); }
    void scrollBy(long lines) override;
    LineNo lineOf(TextPos position) const override { return lineOfCaret(position); }
    TextPos lineStart(LineNo line) const override { return m_geometry.start(line); }
    TextPos lineEnd(LineNo line) const override { return m_geometry.endOfLine(line); }
    TextPos positionIn(LineNo line, qreal x) const override { return m_geometry.positionIn(line, x); }
    std::optional<TextPos> atomAt(QPointF point) const override;
    void layOutAround(TextPos position) override;

    static QAccessibleInterface *accessibleFor(const QString &className, QObject *object);

    // ExactDocument::Observer: keeps the lines, the caret, the scrolling and screen
    // readers in step with each replacement.
    void aboutToReplace(const ExactDocument::Replacement &replacement, std::u16string_view inserted) override;
    void replaced(const ExactDocument::Replacement &replacement) override;

    // Puts in the rest of a paste and lets the owner finish what it has in flight, before
    // any input acts on the text or the caret.
    void prepareInput();
    // The same before a user edit takes its range; false when the view takes no edits.
    bool prepareUserEdit() override;
    // Writes the range of the text that differs from `to`; takes `owned` (the string `to`
    // views) over when that range is the whole text.
    void writeDifference(std::u16string_view to, std::u16string *owned, bool clearOfWarnings = false);
    void userReplace(std::size_t begin, std::size_t end, std::u16string_view with, EditHistory::Kind kind,
                     std::u16string *owned = nullptr) override;
    // Undo (true), redo (false), or a take-back (none).
    void stepHistory(std::optional<bool> back);
    void takeBack();
    // What an edit's signals are told against: the history's and the caret's state before it.
    struct Before {
        bool hadUndo;
        bool hadRedo;
        TextPos caret;
        TextPos anchor;
    };
    Before snapshot() const;
    void announce(const Before &before);
    void moveCaret(TextPos to, bool select) override;
    void caretChanged(TextPos oldCaret, TextPos oldAnchor);
    // Offers the selection to X11's middle click: now, or (`soon`) once this turn of the
    // event loop is over, so that a run of keys publishes it once.
    void publishSelection(bool soon);
    // One copy of the selection, shared by the clipboard and the middle click until the
    // selection or the text changes; null (and the failure reported) when memory runs out.
    const exact_clipboard::Snapshot *selectionSnapshot() override;
    void reportTransfer(Transfer transfer) override;
    void restartBlink();

    // The one place that lays out, after an edit, a scroll, a resize or a new font (as
    // KTextEditor's KateViewInternal::updateView): the scroll bar follows the lines, the
    // lines on screen are made to show right (exact, or wrapped on their own) with the
    // view on the same text, and they are shaped. Painting and const queries only read.
    void updateLayout();
    std::pair<LineNo, std::size_t> linesOnScreen() const;
    bool screenShowsRight() const;
    void relayoutAll();
    void updateScrollBar();
    // Lines past the first few after an edit in a long paragraph are estimates until they
    // are needed: on screen, or where a position is asked for.
    void wrapSlice(std::size_t budget);
    // Makes the lines `wanted` gives (the first and how many) show right: exact, or wrapped
    // on their own where the exact wrap is far above them.
    void showRight(const std::function<std::pair<LineNo, std::size_t>()> &wanted);
    LineNo lineOfCaret(TextPos position) const;
    qreal xOf(TextPos position) const override;
    int yOf(LineNo line) const;
    int visibleLines() const override;
    bool caretOnScreen() const;

    ExactDocument m_document;
    LineGeometry m_geometry{m_document};
    bool m_layingOut = false;
    std::unique_ptr<ExactTextRenderer> m_renderer;
    std::unique_ptr<ExactTextInput> m_input;
    std::unique_ptr<ExactTextInputMethod> m_inputMethod;
    std::unique_ptr<ExactTextPointer> m_pointer;
    std::unique_ptr<ExactTextPaste> m_paste;
    std::unique_ptr<X11Drop> m_x11Drop; // another program's drop on X11; null elsewhere
    PasteMode m_pasteMode = PasteMode::Exact;
    Transfer m_transfer = Transfer::Idle;
    std::size_t m_memoryBudget = static_cast<std::size_t>(-1);
    exact_clipboard::Snapshot m_snapshot;
    TextPos m_snapshotBegin;
    TextPos m_snapshotEnd;
    bool m_publishPending = false;
    bool m_readOnly = false;

    TextPos m_caret;
    TextPos m_anchor;
    bool m_caretShown = true;
    QBasicTimer m_blink;

    // Kept from aboutToReplace() for replaced().
    bool m_editAboveView = false;
    QString m_removedForAccessibility;
    QString m_insertedForAccessibility;
};
