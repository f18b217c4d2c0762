#pragma once

#include "ExportDialogBase.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace wavelot {

class CleanupGroup;

struct TrackTags;

/// "WAV Sample Rate Options...": frequency, channels, bits per sample and output format of a
/// WAV export, the tags of the formats that hold them, the Opus bitrate, the first track's
/// number, ReplayGain and the cue sheet of the saved files; OK writes the checked tracks. OK
/// hides the dialog, so its choices stay for the next export; Cancel (or Escape) unloads it.
class frmWAV_Export : public ExportDialogBase {
    Q_OBJECT
public:
    frmWAV_Export();
    void afterCreation() { Form_Load(); }

    void Form_Load();
    /// The WAV run.
    void CommandOK_Click();
    void Cancel_Click();
    /// The format rule and, on top of it, the tag group (enabled only while the format holds
    /// tags) and the Opus bitrate (shown for Opus).
    void formatChanged();
    void CommandPictureAdd_Click();    // "Add..."
    void CommandPictureRemove_Click(); // "Remove..."

    /// The Opus bitrates offered, in kbit/s.
    static const QList<int>& opusBitratesKbps();
    int selectedOpusBitrateKbps() const;
    /// The tags of one track as the dialog's fields give them (picture not read).
    TrackTags fieldTags() const;
    QString picturePath() const { return m_picturePath; }

    QPushButton* CommandOK;
    CleanupGroup* Cleanup; // "Clean-up": clicks, rumble, hiss of the tracks written
    QPushButton* Cancel;
    QGroupBox* TagGroup; // "Tags: "
    QLineEdit* txtArtist;
    QLineEdit* txtAlb;
    QLineEdit* txtYear;
    QLineEdit* txtGenre;
    QPushButton* CommandPictureAdd;
    QPushButton* CommandPictureRemove;
    QLabel* Image1;
    QCheckBox* CheckApplyTags; // "Apply tags"
    QGroupBox* OpusGroup;      // "Opus bitrate: "
    QComboBox* ComboOpusBitrate;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showPicture(const QString& path);
    QString m_picturePath;
};

} // namespace wavelot
