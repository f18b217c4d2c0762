#pragma once

#include "Forms.h"

#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace wavelot {

/// "Preview Player": chooses a listed track and plays its range.
class frmPlayer : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    /// The pause button's caption while playing and while paused.
    static inline const QString PlayingCaption = QStringLiteral("| |");
    static inline const QString PausedCaption = QStringLiteral("...");

    frmPlayer();
    void afterCreation() {}

    /// Fills the three lists from the track table: title, start (a start of "0" as "15") and
    /// end of every row; the first entry chosen.
    void refresh_list();
    /// Shows the player in the middle of its owner, the main window.
    void showOverOwner();
    void List1_Click();
    void List1_Change();
    void Button1_Click(); // ">>": play
    void Button2_Click(); // "| |": pause or continue
    void Button3_Click(); // "X": stop
    void Button4_Click(); // shows the editor
    void Form_Activate();
    void Form_Unload() override;

    QLabel* LabelTrack;
    QComboBox* List1;
    QFrame* Frame1;
    QLabel* LabelStatus;
    QPushButton* Button1;
    QPushButton* Button3;
    // Outside the visible area.
    QLabel* LabelStart;
    QComboBox* List2;
    QLabel* LabelEnd;
    QComboBox* List3;
    QPushButton* Button2;
    QPushButton* Button4;
    QProgressBar* ProgressBar1;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void chooseEntry(int index);
};

} // namespace wavelot
