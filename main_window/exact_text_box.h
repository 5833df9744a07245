// The text box of both halves of the main window: holds, shows and copies every
// UTF-16 code unit exactly as it is.
#pragma once

#include <QPlainTextEdit>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

// The Text is held here, in m_text, and is the truth. The document shows a display
// form of it: each line break (CR LF) is one block separator, and every character
// the document cannot hold as it is, or that would draw as nothing (controls,
// line and paragraph separators, the document's reserved characters), is one
// stand-in character over which the box paints the character's mnemonic. So one
// document position is one code unit, except a block separator, which is two;
// positions map through block numbers, and m_text follows every edit of the
// document without walking it.
class ExactTextBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    // How a paste treats the clipboard's line breaks.
    enum class PasteMode {
        Exact,              // every code unit goes in as it is
        NormalizeLineBreaks // "\r\n", "\n" and "\r" all become "\r\n"
    };

    // The document character under a painted mark: an em dash, one em wide in the
    // box's font, and a place where a long line may wrap.
    static constexpr char16_t StandIn = u'\u2014';
    // Clipboard type that carries the exact code units (UTF-16, little-endian).
    static const QString ExactMimeType;

    explicit ExactTextBox(QWidget *parent = nullptr);

    // The box's whole text, kept current as edits happen: reading it costs nothing.
    const std::u16string &text() const { return m_text; }

    // Sets the text without raising Change; only the range that differs is replaced.
    void setText(std::u16string_view text);

    void setPasteMode(PasteMode mode) { m_pasteMode = mode; }
    PasteMode pasteMode() const { return m_pasteMode; }

    // Marks the characters at these 1-based positions (a red wavy underline);
    // an empty list removes every mark.
    void setMarkedPositions(const std::vector<std::size_t> &positions);
    const std::vector<std::size_t> &markedPositions() const { return m_marked; }

    // True for a code unit that shows as a painted mark rather than as itself.
    static bool isMarked(char16_t unit);
    // The mark's mnemonic ("NUL", "CR", "LS", ...); empty for other code units.
    static QString mnemonic(char16_t unit);

    bool isUndoAvailable() const { return m_undoDone > 0; }
    bool isRedoAvailable() const { return m_undoDone < m_undo.size(); }

public slots:
    void undoEdit();
    void redoEdit();

signals:
    // The user changed the text (typing, deleting, paste, cut, drop, undo, redo,
    // an input method's commit). Never raised by setText.
    void Change();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    struct Edit {
        std::size_t position = 0; // 0-based code unit
        std::u16string removed;
        std::u16string inserted;
    };

    void documentChanged(int position, int charsRemoved, int charsAdded);
    // Replaces the code units [begin, end) of the Text, and the document range that
    // shows them, by `with`.
    void replaceRange(std::size_t begin, std::size_t end, std::u16string_view with);
    // A user's edit that the box makes itself (paste, drop, undo...): replaces,
    // records the undo step unless told not to, puts the caret after it, raises Change.
    void userReplace(std::size_t begin, std::size_t end, std::u16string_view with, bool record = true);
    void recordEdit(Edit edit);
    void joinLineBreaks();
    // Wraps anywhere while the Text holds a very long run with no place to wrap.
    void updateWrapMode(std::size_t begin, std::size_t end);
    std::u16string fromMimeData(const QMimeData *source) const;

    std::size_t toTextPosition(int documentPosition) const;
    int toDocumentPosition(std::size_t textPosition) const;

    std::u16string m_text;
    PasteMode m_pasteMode = PasteMode::Exact;
    std::vector<std::size_t> m_marked; // ascending
    bool m_ownEdit = false;            // the document change is the box's own
    bool m_inKeyEvent = false;         // the editor is handling a key
    bool m_wrapAnywhere = false;
    std::vector<Edit> m_undo;
    std::size_t m_undoDone = 0;        // m_undo[0, m_undoDone) are done
    bool m_mayMerge = false;           // the next typed character may join the last step
    std::vector<std::size_t> m_joinCandidates; // a CR that an edit put next to an LF
};
