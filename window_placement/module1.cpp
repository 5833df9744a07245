// Module1: topmost placement through the toolkit's stays-on-top flag.
#include "window_placement/module1.h"

#include <QWidget>
#include <QWindow>

namespace Module1 {

void SetTopmost(QWidget &form, bool flag)
{
    const Qt::WindowFlags flags = form.windowFlags().setFlag(Qt::WindowStaysOnTopHint, flag);
    QWindow *window = form.windowHandle();
    if (window == nullptr) {
        // No native window yet: the first show makes it with these flags.
        form.setWindowFlags(flags);
        return;
    }
    // QWidget::setWindowFlags would hide a visible window and make a new native one; the
    // window's own flag is applied in place (on X11 _NET_WM_STATE_ABOVE changes live, on
    // Windows it is SetWindowPos with HWND_TOPMOST or HWND_NOTOPMOST, no move, no size).
    // The widget's copy is kept in step for windowFlags() and for a later re-creation of the
    // native window.
    form.overrideWindowFlags(flags);
    window->setFlag(Qt::WindowStaysOnTopHint, flag);
}

} // namespace Module1
