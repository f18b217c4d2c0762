#pragma once

#include "Forms.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class QSlider;

namespace wavelot {

/// "Tracks wanted...": the number of equal tracks for the equal-duration listing.
class frmTracks : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmTracks();
    void afterCreation() {}

    void Slider1_Change();
    void CommandCancel_Click();
    void CommandOK_Click();

    QLineEdit* Text1;
    QSlider* Slider1;
    QPushButton* CommandCancel;
    QPushButton* CommandOK;
};

} // namespace wavelot
