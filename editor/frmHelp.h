#pragma once

#include "Forms.h"

#include <QWidget>

class QLabel;
class QTimer;

namespace wavelot {

/// "Quick Guide/ Help": what the waveform editor is for, kept above the other windows while
/// it is open.
class frmHelp : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmHelp();
    void afterCreation() {}

    /// The guide's text: its paragraphs, in order.
    static QStringList guideParagraphs();
    static const QString HelpPage;

    /// Shows the guide in the middle of the screen and starts its timer.
    void showCentred();
    /// Every 100 ms while the guide is not the foreground window: that window becomes a normal
    /// one and the guide a top-most one, neither moved nor resized.
    void Timer1_Timer();
    /// The link: opens the maker's help page and closes the guide.
    void Label2_Click();
    void Form_Unload() override;

    QLabel* Label1; // heading
    QLabel* Label3; // guide text
    QLabel* Label2; // link
    QTimer* Timer1;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace wavelot
