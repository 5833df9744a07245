// The shaped layouts kept across edits: a layout found after an edit is always that of the
// units the line holds now.
#include "main_window/text_view/line_layout_cache.h"

#include "main_window/text_view/invisible_marks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

QString ShownUnits(std::u16string_view text, std::size_t begin, std::size_t end)
{
    QString shown;
    for (std::size_t i = begin; i < end; ++i)
        shown += QChar(marks::isMark(text[i]) ? marks::StandIn : text[i]);
    return shown;
}

// Lines of a few units each, cut anew after every edit as a re-wrap would cut them; edits
// anywhere, of every length. Every layout the cache gives holds the line's units.
TEST(line_layout_cache, layouts_after_edits_hold_the_lines_units)
{
    std::mt19937 random(17);
    LineLayoutCache cache;
    cache.setFont(QFont(QStringLiteral("Arial"), 10));
    std::u16string text = u"the quick brown fox jumps over the lazy dog\tand\u00ADmore";
    for (int step = 0; step < 2000; ++step) {
        const std::size_t width = 3 + random() % 5;
        for (std::size_t begin = 0; begin < text.size(); begin += width) {
            const std::size_t end = std::min(text.size(), begin + width);
            const QTextLayout &layout = cache.layout(text, TextPos{begin}, TextPos{end});
            ASSERT_EQ(layout.text(), ShownUnits(text, begin, end)) << "step " << step << ", line at " << begin;
        }
        const std::size_t position = random() % (text.size() + 1);
        const std::size_t removed = std::min<std::size_t>(random() % 4, text.size() - position);
        std::u16string inserted(random() % 3, u'a' + static_cast<char16_t>(random() % 3));
        if (text.size() > 200)
            inserted.clear();
        text.replace(position, removed, inserted);
        cache.edited(position, removed, inserted.size());
    }
}

} // namespace
