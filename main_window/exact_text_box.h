// The text box of both halves of the main window: holds, shows and copies every
// UTF-16 code unit exactly as it is.
#pragma once

#include <QPlainTextEdit>

#include <string>
#include <string_view>
#include <vector>

class ExactTextBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    // How a paste treats the clipboard's line breaks.
    enum class PasteMode {
        Exact,              // every code unit goes in as it is
        NormalizeLineBreaks // "\r\n", "\n" and "\r" all become "\r\n"
    };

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

signals:
    // The user changed the text (typing, deleting, paste, cut, drop, undo, redo,
    // an input method's commit). Never raised by setText.
    void Change();

private:
    std::u16string m_text;
    PasteMode m_pasteMode = PasteMode::Exact;
    std::vector<std::size_t> m_marked;
    bool m_programWrite = false;
};
