#pragma once

#include "Forms.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace wavelot {

/// The borderless progress pop-up: mirrors the editor's status record every 100 ms and hides
/// itself when the status reads "Status: Idle". During an export run it also shows which
/// track of how many is being written, and a Cancel button. Escape or Cancel stop a running
/// export, load or detection at once.
class frmStatus : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmStatus();
    void afterCreation() {}

    /// Makes the pop-up visible, modeless and active.
    void showPopup();
    void Timer1_Timer();

    QLabel* Label1;
    QLabel* Label2; ///< the run's place: "Track 3 of 8: Title.mp3"
    QProgressBar* ProgressBar1;
    QPushButton* CommandCancel;
    QTimer* Timer1;

    /// The radius of the pop-up's rounded corners.
    static constexpr int CornerRadius = 12;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace wavelot
