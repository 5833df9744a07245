// How a mark and an underline are painted.
#pragma once

#include <QString>
#include <QtGlobal>

class QColor;
class QFont;
class QPainter;
class QRectF;

namespace marks {

// The font that mark names are drawn in, sized to the box's font.
QFont labelFont(const QFont &boxFont);

// The name in the paper's colour on a rounded box of ink, squeezed sideways where it
// is wider than the cell. Drawn as outlines, which scale cleanly at any pixel ratio.
void drawMark(QPainter &painter, const QRectF &cell, const QFont &labelFont, const QString &label, const QColor &ink,
              const QColor &paper);

// A wave under [left, right) at height y.
void drawWave(QPainter &painter, qreal left, qreal right, qreal y, const QColor &colour);

} // namespace marks
