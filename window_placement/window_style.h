// The look the windows share: the layout in twips, the Arial font, the place on the screen.
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace window_style {

// Window layouts are given in twips, 1/1440 inch; at 96 dots per inch 15 twips make one pixel.
inline constexpr int TwipsPerPixel = 15;

constexpr int Pixels(int twips)
{
    return twips / TwipsPerPixel;
}

constexpr QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(Pixels(left), Pixels(top), Pixels(width), Pixels(height));
}

// Arial of regular weight, neither italic nor struck out, at a size in pixels: a point size
// would grow with the platform's logical DPI while the layout stays in fixed pixels. Where
// Arial is missing, the sans-serif font the system offers instead.
QFont Arial(int pixelSize, bool underline = false);

// Centres the window, frame included, on its screen when it is first shown. Call it once, from
// the constructor. The place is set at the first show event, when the native window exists and
// is not yet mapped, so the window comes up in its place; the frame's size is asked of the
// window manager then, since the frame it will add is not known before the map otherwise.
void CentreOnFirstShow(QWidget &window);

} // namespace window_style
