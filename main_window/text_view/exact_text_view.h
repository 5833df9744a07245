// The text box of both halves of the main window: holds, shows, copies and edits every
// UTF-16 code unit exactly as it is, at the same speed for a text of any length.
#pragma once

#include "main_window/text_view/edit_history.h"
#include "main_window/text_view/exact_text.h"
#include "main_window/text_view/line_layout_cache.h"
#include "main_window/text_view/visual_lines.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextLayout>

#include <bitset>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

// The text is held once, here, and is the truth. A CR LF is one line break; every
// other code unit is one place on screen, the invisible ones as a named mark. Visual
// lines come from cached advances (VisualLines); only the lines on screen are shaped
// (LineLayoutCache); an edit re-wraps from its own line until the lines agree again.
class ExactTextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // How a paste of other programs' text treats its line breaks. Text copied out of a
    // view (in the exact format) always goes in as it is.
    enum class PasteMode {
        Exact,              // every code unit goes in as it is
        NormalizeLineBreaks // "\r\n", "\n" and "\r" all become "\r\n"
    };

    static const QString ExactMimeType;

    explicit ExactTextView(QWidget *parent = nullptr);
    ~ExactTextView() override;

    const std::u16string &text() const { return m_text; }

    // The program's write: raises no Change, replaces only the range that differs, and is
    // one undo step of its own (never joined with typing). The caret, the selection and
    // the view stay on the same text.
    void setText(std::u16string_view text);

    // The program's write of one range, [begin, end) replaced by `with`: as setText, for a
    // writer that knows what changed and need not compare the whole text.
    void writeRange(TextPos begin, TextPos end, std::u16string_view with);
    // The same with a text the view may take over.
    void writeRange(TextPos begin, TextPos end, std::u16string &&with);

    // What changed since the last call (or since the view was made): the text's units
    // [begin, end) now stand where [begin, oldEnd) stood. Nothing when nothing changed.
    struct ChangedRange {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t oldEnd = 0;
        std::size_t oldSize = 0;
    };
    std::optional<ChangedRange> takeChangedRange();

    void setPasteMode(PasteMode mode) { m_pasteMode = mode; }
    PasteMode pasteMode() const { return m_pasteMode; }

    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

    // A red wavy underline under the characters at these 1-based positions; an empty list
    // removes it.
    void setMarkedPositions(const std::vector<std::size_t> &positions);
    const std::vector<std::size_t> &markedPositions() const { return m_marked; }

    // Underlines, in a colour of their own, every unit for which `test` holds (say, the
    // characters that cannot be converted as they are); keeps count as the text changes.
    void setFlaggedUnits(std::function<bool(char16_t)> test);
    std::size_t flaggedCount() const;
    // The first flagged unit, searched from the start.
    std::optional<TextPos> firstFlagged() const;
    static QColor flagColour();

    // Whether a unit shows as a mark, and the mark's name ("NUL", "CR", "SHY"...).
    static bool isMark(char16_t unit);
    static QString mnemonic(char16_t unit);

    // The caret and the selection, in text positions.
    TextPos caret() const { return m_caret; }
    TextPos anchor() const { return m_anchor; }
    bool hasSelection() const { return m_caret != m_anchor; }
    TextPos selectionStart() const { return std::min(m_caret, m_anchor); }
    TextPos selectionEnd() const { return std::max(m_caret, m_anchor); }
    std::u16string selectedText() const;
    // Never inside a line break or a surrogate pair: such a place moves to after it.
    void setSelection(TextPos anchor, TextPos caret);
    void setCaret(TextPos caret) { setSelection(caret, caret); }

    // Geometry, in viewport coordinates.
    QRect caretRect() const;
    // The rectangle of the unit at `position` (a line break's: a narrow box at its line's end).
    QRectF unitRect(TextPos position) const;
    // The caret place nearest to the point.
    TextPos positionAt(QPointF point) const;
    LineNo visualLineCount() const { return m_lines.count(); }
    TextPos visualLineStart(LineNo line) const { return m_lines.start(line); }
    LineNo firstVisibleLine() const;
    int lineHeight() const { return m_lineHeight; }
    void ensureCaretVisible();
    // Wraps now what is still an estimate (it is wrapped where it is needed).
    void finishLayout();

    // An edit as the user's own (typing, paste...): recorded for undo, raises Change.
    void replaceAsUser(TextPos begin, TextPos end, std::u16string_view with);

    bool isUndoAvailable() const { return m_history.canUndo(); }
    bool isRedoAvailable() const { return m_history.canRedo(); }

    // The undo step a program write makes is kept apart from typing; for the tests.
    const EditHistory &history() const { return m_history; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void undoEdit();
    void redoEdit();
    void copy();
    void cut();
    void paste();
    void selectAll();
    void deleteSelection();

signals:
    // The user changed the text (typing, deleting, paste, cut, drop, undo, redo, an input
    // method's commit). Never raised by setText.
    void Change();
    void undoAvailable(bool available);
    void redoAvailable(bool available);
    void selectionChanged();
    void caretMoved();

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
    // Replaces [begin, end) by `with` and keeps everything that depends on the text up to
    // date. The caret goes to `caretAfter` (an edit of the user's), or else it and the
    // anchor move with the text around them (the program's write).
    void applyReplace(std::size_t begin, std::size_t end, std::u16string_view with,
                      std::optional<std::size_t> caretAfter = std::nullopt, std::u16string *owned = nullptr);
    void userReplace(std::size_t begin, std::size_t end, std::u16string_view with, EditHistory::Kind kind);
    void programWrite(TextPos begin, TextPos end, std::u16string_view with, std::u16string *owned);
    void stepHistory(bool back);
    // What an edit's signals are told against: the history's and the caret's state before it.
    struct Before {
        bool hadUndo;
        bool hadRedo;
        TextPos caret;
        TextPos anchor;
    };
    Before snapshot() const;
    void announce(const Before &before);
    void userEditDone(const Before &before);
    void historyChanged(bool hadUndo, bool hadRedo);
    void moveCaret(TextPos to, bool select);
    void caretChanged(TextPos oldCaret, TextPos oldAnchor);
    void restartBlink();
    void updateCaretArea();
    void updateScrollBar() const;
    void relayoutAll();
    // Lines past the first few after an edit in a long paragraph are estimates until they
    // are needed: on screen, or where a position is asked for.
    void wrapSlice(std::size_t budget) const;
    void ensureExactAt(TextPos position) const;
    void ensureVisibleExact() const;
    void insertFromMime(const QMimeData *data);
    void publishSelection();
    void startDrag();

    // Lines and columns.
    TextPos lineStart(LineNo line) const { return m_lines.start(line); }
    TextPos lineContentEnd(LineNo line) const { return m_lines.contentEnd(m_text, line); }
    LineNo lineOfCaret(TextPos position) const;
    const QTextLayout &layoutOf(LineNo line) const;
    qreal xOf(TextPos position) const;
    int yOf(LineNo line) const;
    TextPos positionIn(LineNo line, qreal x) const;
    int visibleLines() const;
    TextPos verticalMove(TextPos from, long lines);
    TextPos endOfLine(LineNo line) const;

    std::u16string m_text;
    // Since the last takeChangedRange(): the lengths of the unchanged start and end.
    bool m_changed = false;
    std::size_t m_unchangedPrefix = 0;
    std::size_t m_unchangedSuffix = 0;
    std::size_t m_sizeAtTake = 0;
    mutable VisualLines m_lines;
    mutable LineLayoutCache m_layouts;
    EditHistory m_history;
    PasteMode m_pasteMode = PasteMode::Exact;
    bool m_readOnly = false;

    TextPos m_caret;
    TextPos m_anchor;
    qreal m_desiredX = -1; // kept through up and down moves
    bool m_caretShown = true;
    QBasicTimer m_blink;

    std::vector<std::size_t> m_marked; // 1-based, ascending
    std::unique_ptr<std::bitset<0x10000>> m_flagTest;
    mutable std::size_t m_flaggedCount = 0;
    mutable bool m_flagCountStale = false;

    // The input method's composition, shown at the caret and not yet in the text.
    QString m_preedit;
    int m_preeditCursor = 0;
    QList<QTextLayout::FormatRange> m_preeditFormats;

    // Mouse.
    enum class Unit { Character, Word, Line };
    Unit m_selectUnit = Unit::Character;
    TextPos m_selectOrigin;     // the word or line the drag began in: [origin, originEnd)
    TextPos m_selectOriginEnd;
    bool m_mouseSelecting = false;
    bool m_mayDrag = false;     // pressed inside the selection: a move may start a drag
    QPoint m_pressPoint;
    qint64 m_lastDoubleClick = -1;
    QPoint m_doubleClickPoint;
    std::optional<TextPos> m_dropCaret;

    int m_lineHeight = 15;
    int m_margin = 4;
};
