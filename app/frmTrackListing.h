#pragma once

#include "Forms.h"
#include "SharedState.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;
class QTreeView;

namespace wavelot {

class FileListBox;
class TrackTable;
class clsHeapSort;

/// The main window: the track table, the command buttons and the File menu. It starts and
/// ends the program.
class frmTrackListing : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmTrackListing();
    ~frmTrackListing() override;
    void afterCreation();

    TrackTable& trackTable() { return *m_table; }

    // Command buttons, left to right.
    void Button9_Click();  // "File"
    void Button3_Click();  // "Edit Visually"
    void Button8_Click();  // "Paste Titles"
    void Button10_Click(); // "Stop Play"
    void Button4_Click();  // "WAV Save"
    void Button2_Click();  // "MP3 Save"
    void Button1_Click();  // "Config"
    void Button7_Click();  // "CD Writers"
    void Button6_Click();  // "About"

    // The File menu.
    void mnuOpen_Click();
    void mnuSplitSize_Click();
    void mnuMergeFiles_Click();
    void mnuPreview_Click();
    void mnuSaveMP3Tracks_Click();
    void mnuSaveWAVTracks_Click();
    void mnuExit_Click();
    // The CD writers menu.
    void mnuAudioWriter_Click();
    void mnuDataWriter_Click();
    // The hidden Edit menu.
    void mnuPasteTrackNames_Click();
    void mnuEditNames_Click();

    void ListView_DblClick();
    /// "Preview Sel" (hidden): the player on the table's selected row, playing.
    void Button5_Click();
    /// The table's selected row (1-based), 0 for none.
    int selectedRow() const;
    /// The sort of the split-position text ("Sort it!").
    void Command1_Click();
    void refresh_lines();
    void Timer3_Timer();
    void Timer4_Timer();

    void Form_Initialize();
    void Form_Unload() override;

    /// Asks the re-load question when the table holds rows; true to go on. The shared state
    /// as it was before the question is kept for takeStateBeforeOpen.
    bool confirmReload();
    /// The shared state as it was when the last open or merge command asked its question, once:
    /// what that command changed before its file was chosen is given back from it when the
    /// user cancels the choice. Empty when taken already.
    std::optional<SharedState> takeStateBeforeOpen() {
        return std::exchange(m_stateBeforeOpen, {});
    }
    /// Gives back what the open and merge commands change before a file is chosen (the
    /// start-over reset and the listing mode) from `before`; the rest stays as it is.
    static void restoreStateBeforeOpen(const SharedState& before);
    /// Opens `path` by silence as if it had been chosen after "Open File, Analyze via Silence
    /// between Tracks, then List" (a file dropped on the window, given on the command line, or
    /// taken from "Recent Files"): the same re-load question and the same flow.
    void openRecording(const QString& path);
    /// Greys (or gives back) every command that changes the table, the lines, the settings or
    /// the loaded sound, while an export run works; "Exit" and Escape stay live.
    void setCommandsEnabled(bool enabled);

    // Controls.
    QPushButton* Button9;
    QPushButton* Button3;
    QPushButton* Button8;
    QPushButton* Button10;
    QPushButton* Button4;
    QPushButton* Button2;
    QPushButton* Button1;
    QPushButton* Button7;
    QPushButton* Button6;
    QPushButton* Button5; // "Preview Sel", hidden
    QTreeView* ListView;
    QMenu* mnuFile;
    QMenu* mnuRecentFiles; // "Recent Files" in mnuFile
    QMenu* mnuCDWriters;
    QMenu* mnuEdit;        // never shown
    QLineEdit* txtInput;   // the split-position text
    QComboBox* Combo1;     // the sorted split-position list
    QPushButton* Command1; // "Sort it!"
    QComboBox* Combo2;     // the written-files list of the last MP3 run
    FileListBox* File1;    // the files of the last export folder, for the CD writers
    QTimer* Timer3;
    QTimer* Timer4;
    QLabel* bannerLink1;
    QLabel* bannerLink2;
    QLabel* bannerPicture;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    /// Runs the options dialog's OK with the storage choice on "Inside temporary file", as
    /// before every load; false when the dialog refused its values.
    bool applyOptionsForLoad();
    /// Fills "Recent Files" with the recent recordings that still exist.
    void refreshRecentFiles();

    TrackTable* m_table;
    std::unique_ptr<clsHeapSort> m_heapSort;
    std::optional<SharedState> m_stateBeforeOpen;
    QMetaObject::Connection m_mergeCancelled;
    bool m_closing = false;
    bool m_commandsEnabled = true;
    QAction* m_exitAction = nullptr;
};

} // namespace wavelot
