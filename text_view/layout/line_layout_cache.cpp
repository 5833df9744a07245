// One QTextLayout per visual line on screen.
#include "text_view/layout/line_layout_cache.h"

#include "text_view/document/positions.h"
#include "text_view/document/text_ref.h"
#include "text_view/layout/invisible_marks.h"

#include <QTextOption>

namespace {

// A visual line is at most a few hundred units; more layouts than a few screens' worth
// means the view scrolled far, and the old ones are of no more use.
constexpr std::size_t MostLayouts = 256;

QString Shown(TextRef text, TextPos begin, TextPos end)
{
    QString shown(static_cast<qsizetype>(end.at - begin.at), Qt::Uninitialized);
    QChar *out = shown.data();
    for (std::size_t i = begin.at; i < end.at; ++i)
        *out++ = QChar(marks::isMark(text[i]) ? marks::StandIn : text[i]);
    return shown;
}

void LayOut(QTextLayout &layout)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // Logical order at the start of every line: the text's own bidirectional controls
    // show as marks, and neither reorders nor hides anything.
    option.setTextDirection(Qt::LeftToRight);
    option.setUseDesignMetrics(false);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

} // namespace

void LineLayoutCache::setFont(const QFont &font)
{
    m_font = font;
    m_layouts.clear();
}

std::unique_ptr<QTextLayout> LineLayoutCache::shape(const QFont &font, TextRef text, TextPos begin, TextPos end)
{
    auto layout = std::make_unique<QTextLayout>(Shown(text, begin, end), font);
    LayOut(*layout);
    return layout;
}

void LineLayoutCache::edited(std::size_t position, std::size_t removed, std::size_t inserted)
{
    // A layout is found again by its start and its length: the units at [start, start +
    // length) are then the same ones, moved or not.
    const std::size_t oldEnd = position + removed;
    std::unordered_map<std::size_t, std::unique_ptr<QTextLayout>> kept;
    for (auto &[start, layout] : m_layouts) {
        const auto length = static_cast<std::size_t>(layout->text().size());
        if (start + length <= position)
            kept.emplace(start, std::move(layout));
        else if (start >= oldEnd)
            kept.emplace(start - removed + inserted, std::move(layout));
    }
    m_layouts.swap(kept);
}

const QTextLayout &LineLayoutCache::layout(TextRef text, TextPos begin, TextPos end)
{
    if (const QTextLayout *kept = find(begin, end))
        return *kept;
    if (m_layouts.size() >= MostLayouts)
        m_layouts.clear();
    auto &slot = m_layouts[begin.at];
    slot = shape(m_font, text, begin, end);
    return *slot;
}

const QTextLayout *LineLayoutCache::find(TextPos begin, TextPos end) const
{
    const auto it = m_layouts.find(begin.at);
    if (it != m_layouts.end() && it->second->text().size() == static_cast<qsizetype>(end.at - begin.at))
        return it->second.get();
    return nullptr;
}

void LineLayoutCache::makeRoom(std::size_t layouts)
{
    if (m_layouts.size() + layouts > MostLayouts)
        m_layouts.clear();
}

std::unique_ptr<QTextLayout> LineLayoutCache::layoutWithPreedit(TextRef text, TextPos begin, TextPos end, int column,
                                                                const QString &preedit,
                                                                const QList<QTextLayout::FormatRange> &formats) const
{
    auto layout = std::make_unique<QTextLayout>(Shown(text, begin, end), m_font);
    layout->setPreeditArea(column, preedit);
    layout->setFormats(formats);
    LayOut(*layout);
    return layout;
}
