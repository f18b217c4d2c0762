/*
 * Keeps windows inside the usable area of their screen by shrinking and moving them. Sizes are
 * compared without the frame and positions with it, so the frame margins are taken off the
 * available room first. Centring runs the fit both before and after its move. The event filter
 * applies the fit when an ordinary window is shown and centres it only if it had to shrink.
 */
#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace wavelot {

namespace {

QRect freeAreaFor(const QWidget& window) {
    QScreen* screen = window.isVisible() ? window.screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

/// The window's frame around its inside (zero before a window manager has framed it).
QMargins frameOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    return {inside.left() - frame.left(), inside.top() - frame.top(),
            frame.right() - inside.right(), frame.bottom() - inside.bottom()};
}

} // namespace

bool fitOnScreen(QWidget& window) {
    const QRect area = freeAreaFor(window);
    if (area.isEmpty())
        return false;
    const QMargins frame = frameOf(window);
    const int roomWidth = area.width() - frame.left() - frame.right();
    const int roomHeight = area.height() - frame.top() - frame.bottom();
    bool shrunk = false;
    if (window.width() > roomWidth || window.height() > roomHeight) {
        const int w = std::min(window.width(), roomWidth);
        const int h = std::min(window.height(), roomHeight);
        // The minimum has to drop before the resize, since Qt will not size a widget below it. A
        // minimum already under the new size stays.
        window.setMinimumSize(std::min(window.minimumWidth(), w),
                              std::min(window.minimumHeight(), h));
        window.resize(w, h);
        shrunk = true;
    }
    // Wholly inside the free area, the frame included.
    const QRect r = window.frameGeometry();
    // QRect::right() is left + width - 1, hence the + 1: an area from 0 to 1919 lets an 800 wide
    // frame start at 1120 at most. The inner max keeps the upper bound from falling below the
    // lower one, as std::clamp requires.
    const int x =
        std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width() + 1));
    const int y =
        std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height() + 1));
    if (x != r.left() || y != r.top())
        window.move(x, y);
    return shrunk;
}

void centreOnScreen(QWidget& window) {
    // Fitted first so that the centring below works with the final size.
    fitOnScreen(window);
    const QRect area = freeAreaFor(window);
    if (area.isEmpty())
        return;
    QRect r = window.frameGeometry();
    r.moveCenter(area.center());
    window.move(r.topLeft());
    // A frame still larger than the area would be centred with its top left corner outside; this
    // pulls it back in.
    fitOnScreen(window);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        // Menus, tool tips and the like place themselves inside the screen already.
        const Qt::WindowType type = window->windowType();
        if (window->isWindow() && type != Qt::Popup && type != Qt::ToolTip &&
            type != Qt::SplashScreen && !window->isMaximized() && !window->isFullScreen())
            // A window made smaller is centred again, as it would have been at its size.
            if (fitOnScreen(*window))
                centreOnScreen(*window);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace wavelot
