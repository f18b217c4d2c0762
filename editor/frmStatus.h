#pragma once

#include "Forms.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace wavelot {

/// The borderless progress pop-up: mirrors the editor's status record every 100 ms and hides
/// itself when the status reads "Status: Idle". Escape asks a running export to stop, and
/// stops a running load or detection.
class frmStatus : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmStatus();
    void afterCreation() {}

    /// Makes the pop-up visible, modeless and active.
    void showPopup();
    void Timer1_Timer();

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QTimer* Timer1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace wavelot
