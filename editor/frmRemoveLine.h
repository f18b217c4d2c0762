#pragma once

#include "Forms.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace wavelot {

/// "Remove selected line...": chooses a split line by its number and removes it.
class frmRemoveLine : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmRemoveLine();
    void afterCreation() {}

    /// Shows the dialog in the middle of the screen, active (the list refills).
    void showCentred();
    /// Refills the list with the line numbers of the last rebuild.
    void Form_Activate();
    void Command1_Click(); // "Cancel"
    void CommandOK_Click();

    QLabel* Label1;
    QComboBox* Combo1;
    QLabel* Label3;
    QPushButton* Command1;
    QPushButton* CommandOK;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

} // namespace wavelot
