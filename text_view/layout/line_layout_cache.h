// Shaped layouts of the visual lines on screen, kept until the text, the font or the
// width changes, so that painting, the caret's blink and hit testing shape nothing.
#pragma once

#include "text_view/document/positions.h"
#include "text_view/document/text_ref.h"

#include <QFont>
#include <QTextLayout>

#include <memory>
#include <string_view>
#include <unordered_map>

class LineLayoutCache
{
public:
    void setFont(const QFont &font);
    void clear() { m_layouts.clear(); }
    // The text's units [position, position + removed) became `inserted` units: the layouts
    // of lines wholly before the edit stay, those after it move with their text, and only
    // those that held an edited unit go.
    void edited(std::size_t position, std::size_t removed, std::size_t inserted);

    // The layout of the units [begin, end) of `text`, one line, not wrapped, each mark
    // shaped as the stand-in. Built on first use.
    const QTextLayout &layout(TextRef text, TextPos begin, TextPos end);
    // The layout kept for [begin, end), if there is one.
    const QTextLayout *find(TextPos begin, TextPos end) const;
    // Room for `layouts` more without dropping any of them (the old ones may go).
    void makeRoom(std::size_t layouts);
    // The same line with an input method's preedit at `column`; never cached.
    std::unique_ptr<QTextLayout> layoutWithPreedit(TextRef text, TextPos begin, TextPos end, int column,
                                                   const QString &preedit,
                                                   const QList<QTextLayout::FormatRange> &formats) const;

    // The layout that layout() keeps, made afresh: the wrap measures lines with it.
    static std::unique_ptr<QTextLayout> shape(const QFont &font, TextRef text, TextPos begin, TextPos end);

private:
    QFont m_font;
    std::unordered_map<std::size_t, std::unique_ptr<QTextLayout>> m_layouts; // by the line's start
};
