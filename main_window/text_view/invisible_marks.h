// Which code units the exact text view shows as named marks, their names, and how a
// mark and an underline are painted.
#pragma once

#include <QString>

class QColor;
class QFont;
class QPainter;
class QRectF;

namespace marks {

// Shaped in a mark's place: one em wide in the box's font, so a mark has room for its
// name and long lines of marks wrap like words.
inline constexpr char16_t StandIn = u'\u2014';

// True for a unit that shows as a mark: the controls (Cc), the format characters (Cf:
// soft hyphen, zero-width and bidirectional controls, byte order mark...), the line and
// paragraph separators (Zl, Zp), and three characters that text engines treat as their
// own markers (U+FDD0, U+FDD1, U+FFFC).
bool isMark(char16_t unit);

// The short name drawn in the mark ("NUL", "CR", "SHY", "RLO"); the code in hex for a
// format character without a common abbreviation. Empty for a unit that is no mark.
QString Label(char16_t unit);

// What a screen reader says for the mark ("carriage return"). Empty for no mark.
QString spokenName(char16_t unit);

// "CR (U+000D)": the tooltip of a mark.
QString Tooltip(char16_t unit);

// The font that mark names are drawn in, sized to the box's font.
QFont labelFont(const QFont &boxFont);

// The name in the paper's colour on a rounded box of ink, squeezed sideways where it
// is wider than the cell. Drawn as outlines, which scale cleanly at any pixel ratio.
void drawMark(QPainter &painter, const QRectF &cell, const QFont &labelFont, const QString &label, const QColor &ink,
              const QColor &paper);

// A wave under [left, right) at height y.
void drawWave(QPainter &painter, qreal left, qreal right, qreal y, const QColor &colour);

} // namespace marks
