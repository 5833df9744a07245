// Marks for the characters that would show as nothing, or change how others show.
#include "main_window/text_view/invisible_marks.h"

#include "mark_names/mark_names.h"

#include <QChar>
#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace marks {

bool isMark(char16_t unit)
{
    return mark_names::isMark(unit);
}

QString Label(char16_t unit)
{
    return QString::fromStdString(mark_names::Label(unit));
}

QString spokenName(char16_t unit)
{
    // Without this check an ordinary letter would reach the last return and be read out as a
    // format character.
    if (!isMark(unit))
        return {};
    if (const mark_names::Name *name = mark_names::Find(unit))
        return QCoreApplication::translate("ExactTextView", name->spoken);
    return QCoreApplication::translate("ExactTextView", "format character %1")
        .arg(static_cast<unsigned>(unit), 4, 16, QLatin1Char('0'));
}

QString Tooltip(char16_t unit)
{
    return QCoreApplication::translate("ExactTextView", "%1 (U+%2)")
        .arg(Label(unit),
             QString::number(static_cast<unsigned>(unit), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

QFont labelFont(const QFont &boxFont)
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow")});
    font.setStretch(QFont::SemiCondensed);
    // pixelSize() is -1 for a font sized in points, so the points are converted at 96 dpi: 12 pt
    // gives 16 pixels.
    const int pixels = boxFont.pixelSize() > 0 ? boxFont.pixelSize() : qRound(boxFont.pointSizeF() * 96.0 / 72.0);
    // 70 percent, rounded to the nearest pixel and at least 7: 16 gives 11, while 9 gives 6 and is
    // raised to 7.
    font.setPixelSize(std::max(7, (pixels * 70 + 50) / 100));
    return font;
}

void drawMark(QPainter &painter, const QRectF &cell, const QFont &labelFont, const QString &label, const QColor &ink,
              const QColor &paper)
{
    const QRectF box = cell.adjusted(0.5, 1.0, -0.5, -1.0);
    QPainterPath letters;
    letters.addText(0, 0, labelFont, label);
    const QRectF bounds = letters.boundingRect();
    const qreal room = box.width() - 2.0;
    // Names are only narrowed, never widened: in a cell 16 wide the room is 13, so a name 20 wide
    // is scaled by 0.65. The second test avoids dividing by zero for an empty outline.
    const qreal squeeze = bounds.width() > room && bounds.width() > 0 ? room / bounds.width() : 1.0;
    // The last step added applies first: the outline's centre moves to the origin, is squeezed
    // there, then moves to the box's centre.
    QTransform place;
    place.translate(box.center().x(), box.center().y());
    place.scale(squeeze, 1.0);
    place.translate(-bounds.center().x(), -bounds.center().y());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(cell, paper);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(box, 2.0, 2.0);
    painter.setBrush(paper);
    painter.drawPath(place.map(letters));
    painter.restore();
}

void drawWave(QPainter &painter, qreal left, qreal right, qreal y, const QColor &colour)
{
    constexpr qreal Half = 2.0; // half a period
    constexpr qreal Amplitude = 1.5;
    QPainterPath path;
    path.moveTo(left, y);
    bool up = true;
    // From 0 to 5 the points lie at 2 (raised), 4 (on y) and 5 (raised), as the last step is cut
    // at the right edge.
    for (qreal x = left; x < right; x += Half) {
        path.lineTo(std::min(x + Half, right), up ? y - Amplitude : y);
        up = !up;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.0));
    // A brush left set on the painter would fill the areas under the peaks.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace marks
