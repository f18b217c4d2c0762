#pragma once

#include "Forms.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace wavelot {

/// The tag pop-up: "Status: Embedding MP3 ID Tags...." above a bar, shown while the MP3 run
/// writes the tags.
class frmStatus2 : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmStatus2();
    void afterCreation() {}

    /// Shows the pop-up without blocking; its activation sets the bar's maximum.
    void showPopup();
    /// The bar's maximum becomes the number of table rows.
    void Form_Activate();

    QLabel* Label1;
    QProgressBar* ProgressBar1;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace wavelot
