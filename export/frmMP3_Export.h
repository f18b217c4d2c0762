#pragma once

#include "ExportDialogBase.h"
#include "TrackTagging.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace wavelot {

class CleanupGroup;

class ActiveSoundEditor;

/// "MP3 Sample Rate & ID Tag Options...": frequency, channels, a bitrate from the list LAME
/// offers for the frequency, the ID3 tag fields and picture, and whether tags are applied. OK
/// is the MP3 run. It owns a second engine that only reopens written files to tag them.
class frmMP3_Export : public ExportDialogBase {
    Q_OBJECT
public:
    frmMP3_Export();
    ~frmMP3_Export() override;
    void afterCreation() { Form_Load(); }

    void Form_Load();
    /// Every time the dialog becomes the active window: the bitrate returns to 128 kbit/s.
    void Form_Activate();
    void Option48000_Click();
    void Option44100_Click();
    void Option22050_Click();
    void Option11025_Click();
    /// "Refresh Bit-Rate": the bitrate lists for the selected frequency.
    void Command3_Click();
    void Combo1_Click();
    void Combo1_Change();
    void CommandPictureAdd_Click(); // "Add..."
    void Command1_Click();          // "Remove..."
    void Command2_Click();          // "Cancel"
    /// The MP3 run.
    void CommandOK_Click();
    /// Sets the frames and the picture of the tag of the track titled TagTitle in the
    /// dialog's tag editor; a picture that cannot be used fails it.
    TagOutcome WriteTrackTags();
    /// The folder step after the run; what it did is kept in lastFolderStep().
    void OrganizeArtistAlbumFolders();
    const FolderStepResult& lastFolderStep() const { return m_folderStep; }

    ActiveSoundEditor& ActiveSoundEditor1() { return *m_engine; }
    TagFields tagFields() const;

    QComboBox* Combo1;         // bitrates shown as "128 Kpbs"
    QComboBox* ComboOutputCBR; // the same bitrates in bit/s ("128000"), read by the run
    QLabel* NoteLabel;
    QLineEdit* txtArtist;
    QLineEdit* txtAlb;
    QLineEdit* txtYear;
    QLineEdit* txtGenre;
    QPushButton* CommandPictureAdd;
    QPushButton* Command1;
    QLabel* Image1;
    QCheckBox* Check1; // "Apply MP3 ID Tags"
    QPushButton* Command2;
    QPushButton* CommandOK;
    CleanupGroup* Cleanup;  // "Clean-up": clicks, rumble, hiss of the tracks written
    QPushButton* Command3;  // "Refresh Bit-Rate", hidden
    QWidget* PictureHidden; // holds the second engine's never-shown view

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    /// Fills both bitrate lists for a frequency; the 44100 refresh selects the first entry,
    /// the others make 128 kbit/s current.
    void refreshBitrates(int frequency, bool selectFirst);
    void setBitrateTexts128();

    ActiveSoundEditor* m_engine;
    FolderStepResult m_folderStep;
};

} // namespace wavelot
