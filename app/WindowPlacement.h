#pragma once

class QWidget;

namespace wavelot {

/// Moves a window so that it stands in the middle of the primary screen's free area.
void centreOnScreen(QWidget& window);

} // namespace wavelot
