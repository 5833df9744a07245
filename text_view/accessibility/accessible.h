// What screen readers read of an exact text view: the exact text, with offsets that
// are text positions and a spoken name for each mark.
#pragma once

#include "text_view/editing/text_editing.h"
#include "text_view/layout/text_items.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <cstddef>
#include <optional>
#include <string_view>

// What screen readers see of one exact text view. Offsets are text
// positions: a CR LF counts two, a mark one, a surrogate pair two.
class ExactTextAccessible :
    public QAccessibleWidget,
    public QAccessibleTextInterface,
    public QAccessibleEditableTextInterface
{
public:
    // Of the widget `editing` belongs to; the view's accessibility factory makes it.
    explicit ExactTextAccessible(TextEditing &editing);

    void *interface_cast(QAccessible::InterfaceType type) override;

    QAccessible::State state() const override;

    QString text(QAccessible::Text kind) const override;

    // ---- Selection and caret

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;

    int selectionCount() const override;

    // The view has one selection; a new one takes its place.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }

    void removeSelection(int selectionIndex) override;

    void setSelection(int selectionIndex, int startOffset, int endOffset) override;

    int cursorPosition() const override;

    void setCursorPosition(int position) override;

    // ---- Text

    int characterCount() const override;

    QString text(int startOffset, int endOffset) const override;

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                             int *endOffset) const override;

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const override;

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                            int *endOffset) const override;

    // ---- Geometry

    QRect characterRect(int offset) const override;

    int offsetAtPoint(const QPoint &point) const override;

    void scrollToSubstring(int startIndex, int endIndex) override;

    // The characters the owner underlines in red, the ones that cannot be converted, are
    // reported as invalid; no other attributes are kept.
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // ---- Editing, as the user's own edits: undoable, and they raise textEdited.

    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }

    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }

    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    TextEditing *view() const { return &m_view; }
    TextRef content() const;

    std::size_t Clamp(int offset) const;

    static int ToOffset(std::size_t position);

    // The row of the visual line that holds the unit, counted from the first one shown.
    long RowOf(std::size_t position) const;

    // Where a boundary call's offset stands: -1 means the end of the text, as in Qt's own
    // text interfaces; nullopt for an offset outside the text.
    std::optional<std::size_t> Offset(int offset) const;

    QString Report(std::optional<text_items::Span> span, QAccessible::TextBoundaryType boundary, int *startOffset,
                   int *endOffset) const;

    std::optional<text_items::Span> At(QAccessible::TextBoundaryType boundary, int offset) const;

    std::optional<text_items::Span> At(QAccessible::TextBoundaryType boundary, std::size_t at) const;

    std::optional<text_items::Span> Before(QAccessible::TextBoundaryType boundary, int offset) const;

    std::optional<text_items::Span> After(QAccessible::TextBoundaryType boundary, int offset) const;

    // The word or sentence at `at`; at the end of the text, the last one.
    std::optional<text_items::Span> Item(QTextBoundaryFinder::BoundaryType type, std::size_t at) const;

    static QTextBoundaryFinder::BoundaryType FinderType(QAccessible::TextBoundaryType boundary);

    // The visual line that holds the atom at `at`, with the line break that ends it.
    std::optional<text_items::Span> VisualLine(std::size_t at) const;

    TextEditing &m_view;
};
