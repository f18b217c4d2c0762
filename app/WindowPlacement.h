#pragma once

#include <QObject>

class QWidget;

namespace wavelot {

/// Makes a window fit the free area of its screen (the primary one before it is shown): a
/// window larger than that area is made as large as the area allows, its minimum size lowered
/// where that stood in the way (its layouts then wrap or squeeze), and a window that reaches
/// past an edge is moved back inside. True when it had to be made smaller.
bool fitOnScreen(QWidget& window);

/// Fits a window on its screen, then moves it to the middle of the screen's free area.
void centreOnScreen(QWidget& window);

/// Fits every window of the program on its screen as it is shown, whichever way it placed
/// itself, so that no window comes up larger than the screen or partly off it (a large scale
/// factor on a small screen). Installed once on the application.
class ScreenFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace wavelot
