// The advances and wrap classes of code units, measured once per font.
#include "text_view/layout/unit_metrics.h"

#include "text_view/layout/invisible_marks.h"
#include "text_view/layout/line_layout_cache.h"

#include <QChar>
#include <QString>

namespace {

bool IsSpace(char16_t u)
{
    return u == u' ' || u == 0x3000 || (u >= 0x2000 && u <= 0x200A) || u == 0x205F || u == 0x1680;
}

// A line may end after this unit even within a word.
bool MayBreakAfter(char16_t u)
{
    return u == u'-' || u == 0x2010 || u == 0x2013 || marks::isMark(u) || (u >= 0x2E80 && u <= 0x9FFF)
           || (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF);
}

bool IsCombining(QChar::Category category)
{
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
           || category == QChar::Mark_Enclosing;
}

// Where the advances of single units may fall short of the shaped line: past the Latin,
// Greek and Cyrillic letters and the general punctuation, except the ideographs and
// syllables that shape one by one (a surrogate pair's first unit counts too).
bool MayShapeWider(char16_t u)
{
    if (u < 0x0300 || (u >= 0x2000 && u <= 0x2BFF && !(u >= 0x20D0 && u <= 0x20FF)))
        return false;
    if (u >= 0x0370 && u <= 0x052F)
        return false;
    return !((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF));
}

} // namespace

UnitMetrics::UnitMetrics()
    : m_metrics(m_font)
{
    setFont(QFont());
}

void UnitMetrics::setFont(const QFont &font)
{
    m_font = font;
    m_metrics = QFontMetricsF(font);
    m_measures.clear(); // measured again on first use
    m_pairAdvance.clear();
    m_wordWidths.clear();
    m_markAdvance = static_cast<float>(m_metrics.horizontalAdvance(QChar(marks::StandIn)));
}

const UnitMetrics::Measure &UnitMetrics::measure(char16_t u)
{
    if (m_measures.empty())
        m_measures.assign(0x10000, Measure{});
    Measure &info = m_measures[u];
    if (info.advance >= 0)
        return info;
    std::uint8_t flags = 0;
    if (marks::isMark(u))
        flags |= Mark;
    if (IsSpace(u))
        flags |= Space;
    if (MayBreakAfter(u))
        flags |= BreaksAfter;
    if (QChar::isHighSurrogate(u))
        flags |= High;
    if (!(flags & (Mark | Space)) && IsCombining(QChar(u).category()))
        flags |= Joins;
    if (!(flags & Mark) && MayShapeWider(u))
        flags |= Shaped;
    info.flags = flags;
    if (flags & Mark) {
        info.advance = m_markAdvance;
    } else if (QChar::isHighSurrogate(u) || QChar::isLowSurrogate(u)) {
        info.advance = static_cast<float>(m_metrics.horizontalAdvance(QChar(QChar::ReplacementCharacter)));
    } else {
        const QChar c(u);
        const QChar::Category category = c.category();
        info.advance = category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing
                           ? 0.0f
                           : static_cast<float>(m_metrics.horizontalAdvance(c));
    }
    return info;
}

qreal UnitMetrics::advance(TextRef text, std::size_t i)
{
    const char16_t u = text[i];
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1])) {
        const char32_t code = QChar::surrogateToUcs4(u, text[i + 1]);
        auto it = m_pairAdvance.find(code);
        if (it == m_pairAdvance.end()) {
            const QChar pair[2] = {QChar(u), QChar(text[i + 1])};
            it = m_pairAdvance.emplace(code, static_cast<float>(m_metrics.horizontalAdvance(QString(pair, 2)))).first;
        }
        return it->second;
    }
    if (QChar::isLowSurrogate(u) && i > 0 && QChar::isHighSurrogate(text[i - 1]))
        return 0; // measured with the unit before it
    return of(u).advance;
}

qreal UnitMetrics::shapedWidth(TextRef text, std::size_t begin, std::size_t end)
{
    // Word by word, each with the spaces after it: shaping joins and reorders nothing
    // across a space, and a space takes the font of the word before it (a fallback
    // font's space may be far wider than the box font's). The words of a text come again
    // and again, so few of them are shaped.
    qreal width = 0;
    std::size_t i = begin;
    while (i < end) {
        std::size_t wordEnd = i;
        while (wordEnd < end && !(of(text[wordEnd]).flags & Space))
            ++wordEnd;
        while (wordEnd < end && (of(text[wordEnd]).flags & Space))
            ++wordEnd;
        std::u16string word(wordEnd - i, u'\0');
        for (std::size_t k = i; k < wordEnd; ++k)
            word[k - i] = text[k];
        auto it = m_wordWidths.find(word);
        if (it == m_wordWidths.end()) {
            if (m_wordWidths.size() >= MostWords)
                m_wordWidths.clear();
            const qreal shaped =
                LineLayoutCache::shape(m_font, text, TextPos{i}, TextPos{wordEnd})->lineAt(0).naturalTextWidth();
            it = m_wordWidths.emplace(std::move(word), shaped).first;
        }
        width += it->second;
        i = wordEnd;
    }
    return width;
}
