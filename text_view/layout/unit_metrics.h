// What the wrap needs to know of each code unit: its advance in the box's font, measured
// once, and whether a line may wrap at it.
#pragma once

#include "text_view/document/text_ref.h"

#include <QFont>
#include <QFontMetricsF>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class UnitMetrics
{
public:
    enum Flag : std::uint8_t {
        Mark = 1, // shown as an invisible mark: a line may wrap before it
        Space = 2, // hangs past the edge; a line may wrap after it
        BreaksAfter = 4, // a line may wrap after it even within a word
        High = 8, // the first unit of a surrogate pair
        Joins = 16, // a combining mark: a line never wraps before it
        // Shaping may give a line that holds it more than its advances add up to: a
        // combining mark, a letter that joins or reorders, a unit outside the BMP.
        Shaped = 32,
    };
    struct Measure {
        float advance = -1; // negative while not yet measured
        std::uint8_t flags = 0;
    };

    UnitMetrics();

    void setFont(const QFont &font);
    // The measure of one code unit, taken on first use.
    const Measure &of(char16_t unit)
    {
        // Inline: the wrap asks it for every unit, and the next one.
        if (!m_measures.empty() && m_measures[unit].advance >= 0)
            return m_measures[unit];
        return measure(unit);
    }
    // The advance of the unit at i (of a surrogate pair, at its first unit; 0 at its second).
    qreal advance(TextRef text, std::size_t i);
    // The width of the units [begin, end) shaped as the view draws them in one line.
    qreal shapedWidth(TextRef text, std::size_t begin, std::size_t end);

private:
    const Measure &measure(char16_t unit);

    QFont m_font;
    QFontMetricsF m_metrics;
    std::vector<Measure> m_measures; // per BMP unit
    std::unordered_map<char32_t, float> m_pairAdvance;
    // Shaped widths of words with the spaces after them; forgotten past MostWords.
    static constexpr std::size_t MostWords = 65536;
    std::unordered_map<std::u16string, qreal> m_wordWidths;
    float m_markAdvance = 0;
};
