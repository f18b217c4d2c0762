#pragma once

#include "Forms.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace wavelot {

/// "Tracks wanted...": the number of tracks for the equal-duration listing, or for the listing
/// of a given number of tracks, which finds the gaps between them.
class frmTracks : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    enum class Purpose {
        EqualTracks, ///< "Number of equal sized tracks:", 2 to 20
        GivenCount,  ///< "Number of tracks on the recording:", 2 to 99
        Automatic,   ///< no number: the recording alone decides (the dialog is not shown)
    };

    frmTracks();
    void afterCreation() {}

    /// What the count is asked for; the caption says it.
    void setPurpose(Purpose purpose);
    Purpose purpose() const { return m_purpose; }
    /// What the last OK started: the listing the reload after its load runs.
    Purpose startedPurpose() const { return m_started; }

    void Slider1_Change();
    void CommandCancel_Click();
    void CommandOK_Click();
    /// "Open File, Find the Tracks by Themselves, then List": what OK does, with no number
    /// asked for; the reload after the load lists the tracks automatically.
    void startAutomaticListing();

    QLabel* Label1;
    QLineEdit* Text1;
    QSlider* Slider1;
    QPushButton* CommandCancel;
    QPushButton* CommandOK;

private:
    /// OK's load for `purpose`.
    void startListing(Purpose purpose);

    Purpose m_purpose = Purpose::EqualTracks;
    Purpose m_started = Purpose::EqualTracks;
};

} // namespace wavelot
