#pragma once

#include "Forms.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace wavelot {

/// "Edit Track Names": the track names, one a line, filled from the clipboard while the paste
/// commands opened it; OK writes them into the row titles, top to bottom. It can only be left
/// through its buttons, and it is only ever hidden, so the box keeps its text.
class frmEditTracks : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmEditTracks();
    void afterCreation() {}

    /// Shows the editor, centred on the main window, and makes it the active window.
    void showEditor();
    /// The box's whole text: its lines joined by LF.
    QString boxText() const;

    void Form_Activate();
    void Command1_Click(); // "OK"
    void Command2_Click(); // "Cancel"
    void Command3_Click(); // "Clear it!"

    QPlainTextEdit* Rich2;
    QPushButton* Command2;
    QPushButton* Command3;
    QPushButton* Command1;

protected:
    void changeEvent(QEvent* event) override;
};

} // namespace wavelot
