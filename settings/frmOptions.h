#pragma once

#include "Forms.h"
#include "TrackListing.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace wavelot {

/// "Options...": playback device, the two silence detection parameters and where split lines
/// go, and the live holder of those values. Its OK is also run by the program before every
/// load.
class frmOptions : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmOptions();
    void afterCreation() { Form_Load(); }

    void Form_Load();
    /// Refuses a threshold that is not a whole number from 0 to 32767: the message shows, the
    /// dialog stays (or comes) open, nothing is sent or stored, and the result is false, so
    /// that a command that runs OK before its work does not go on.
    bool CommandOK_Click();
    void CommandCancel_Click();
    void Option1_Click(); // automatic zoom "Yes"
    void Option2_Click(); // automatic zoom "No"

    QString thresholdText() const;
    QString lengthText() const;
    void setThresholdText(const QString& text);
    /// Selects the length entry with this text; a text of no entry leaves the choice as it is.
    void selectLength(const QString& text);
    /// The storage choice "Inside temporary file" on, "Inside memory buffer" off.
    void chooseTemporaryFileStorage();
    /// The choice "Split lines at: " as it stands.
    SplitPlacement splitPlacement() const;
    void selectSplitPlacement(SplitPlacement placement);

    QComboBox* ComboOutputDevices;
    QLineEdit* Text1;
    QComboBox* Combo2;
    QComboBox* ComboSplitAt; // "Split lines at: "
    QPushButton* CommandCancel;
    QPushButton* CommandOK;
    QRadioButton* OptionMemoryBuffer;
    QRadioButton* OptionTempFile;
    QRadioButton* Option1;
    QRadioButton* Option2;
};

/// The stored form of a split placement (value "SL"): "start" or "middle".
QString splitPlacementText(SplitPlacement placement);
/// The placement a stored text names; a missing or unknown text means the default, 1.5 seconds
/// into each silence.
SplitPlacement splitPlacementFromText(const QString& text);

/// Whether the text of the threshold box is a silence threshold detection can use: a whole
/// number from 0 to 32767 in decimal digits (blanks around it allowed).
bool isWholeSilenceThreshold(const QString& text);

} // namespace wavelot
