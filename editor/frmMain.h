#pragma once

#include "EditorStatus.h"
#include "Forms.h"
#include "LineHistory.h"

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace wavelot {

class ActiveSoundEditor;
class CleanupGroup;
class WaveformWidget;

/// The editor window: hidden host of the one audio engine for the whole run, shown as the
/// "Visual Track Editor" with the waveform and its split lines.
class frmMain : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmMain();
    ~frmMain() override;
    void afterCreation();

    ActiveSoundEditor& ActiveSoundEditor1() { return *m_engine; }
    const EditorStatus& status() const { return m_status; }

    // Start-up, opening and settings.
    void Form_Load();
    void Form_Initialize();
    void Form_Activate();
    void Form_Resize();
    void Form_Unload() override;
    /// "Edit Visually": shows the editor, zoomed as the automatic zoom setting says.
    void openEditor();
    /// Applies a stored automatic-zoom text ("True", "False", or empty for never stored).
    void applyStoredAutoZoom(const QString& vr);
    void Check1_Click();
    void Check2_Click();
    void Label9_Click();

    // Split lines and the track table.
    void Button7_Click();  // "Hide Me"
    void Button9_Click();  // update from lines
    void Button13_Click(); // commit from lines
    void Button10_Click(); // "Line - Add"
    void Button11_Click(); // "Line - Del"
    void Button4_Click();  // "Help"
    /// Remembers the lines as they are, before a change the user may take back.
    void rememberLinesBeforeChange();
    /// The commit of "Hide Me" without hiding the editor: lines into the table, rebuilt twice.
    void commitLines();

    // Playback and zoom.
    void Button2_Click();  // "Play"
    void Button12_Click(); // "Play Tracks"
    void Button1_Click();  // "Play Select"
    void Button5_Click();  // "Pause"
    void Button3_Click();  // "Stop"
    void Button6_Click();  // "Zoom In"
    void Button14_Click(); // "Zoom Full"
    void Button8_Click();  // "Zoom Out"

    // Loading and analysis.
    void mnuFileLoad_Click();
    void mnuDetectSilencePortions_Click();
    void Command1_Click(); // the equal split
    void TimerReload_Timer();
    void DisplayTimer_Timer();
    /// Escape in the main window or the progress pop-up: a running load or detection stops
    /// at once (nothing of it arrives afterwards), the table and lines are emptied and the
    /// status goes back to "Status: Idle". Does nothing while neither runs.
    void cancelLoading();
    /// Whether the last mnuFileLoad_Click's chooser gave a file (it was not cancelled).
    bool lastOpenChoseAFile() const { return m_lastOpenChoseAFile; }

    // Export.
    void Command2_Click(); // WAV
    void Command3_Click(); // MP3
    /// Asks for the target folder; TargetFolder stays empty when the user cancels.
    void ChooseTargetFolder();
    /// Escape in the main window or the progress pop-up, and the pop-up's Cancel: sets
    /// CancelRequested, abandons the file being exported at once, and stops a running load or
    /// detection.
    void requestStop();
    /// An export run of several files is going on: ExportDone then reports no failure of its
    /// own (the run ends with one message), and the pop-up shows `runText` ("Track 3 of 8:
    /// ..."); empty `runText` with `active` false when the run ends.
    void setExportRun(bool active, const QString& runText = {});
    bool exportRunActive() const { return m_exportRunActive; }

    // Clean-up.
    /// A choice of the "Clean-up" group changed: the engine takes it (exports and "Hear
    /// clean-up" follow), and the clicks are looked for again when their choice changed.
    void Cleanup_Change();
    /// "Hear clean-up": playback plays the cleaned sound, switched at once while playing.
    void HearCleanup_Click();
    /// The clean-up as stored (a save dialog may have changed it), shown and given to the engine.
    void reloadCleanup();
    /// The clicks are drawn and counted when the search started for them is done.
    void ActiveSoundEditor1_ClicksFound(int count);
    /// "Learn hiss from selection": the hiss is learned from the selected stretch (a gap or the
    /// lead-in where only hiss is heard) instead of the quietest one.
    void LearnHiss_Click();
    /// The small button beside the stretch shown: the hiss is learned from the quietest
    /// stretch again.
    void ForgetHiss_Click();
    /// The waveform display the engine put on this window; null before Form_Load.
    WaveformWidget* waveformWidget() const;

    // Engine events.
    void ActiveSoundEditor1_LoadingStarted();
    void ActiveSoundEditor1_LoadingPercent(int percent);
    void ActiveSoundEditor1_LoadingDone(int success);
    void ActiveSoundEditor1_WaveAnalysisStarted();
    void ActiveSoundEditor1_WaveAnalysisPercent(int percent);
    void ActiveSoundEditor1_WaveAnalysisDone();
    void ActiveSoundEditor1_SilenceDetectionDone();
    void ActiveSoundEditor1_ExportStarted();
    void ActiveSoundEditor1_ExportPercent(int percent);
    void ActiveSoundEditor1_ExportDone(int error);
    void ActiveSoundEditor1_MergeDone();
    void ActiveSoundEditor1_WaveformViewEvent(int kind, int a, int b, int c, int d, int e);
    void ActiveSoundEditor1_PlaybackStarted();
    void ActiveSoundEditor1_PlaybackPaused();
    void ActiveSoundEditor1_PlaybackDone();
    void ActiveSoundEditor1_PlaybackStopped();
    /// The 100 ms playback timer: status text and percentage follow the position.
    void PlaybackTimer_Timer();
    /// Space: plays when nothing plays, pauses or continues otherwise.
    void togglePlayback();
    /// The view after the playback cursor, page by page, while "Follow playback" is ticked.
    void followPlayback();
    /// Brings line `number` into view when it lies outside it, keeping the zoom.
    void showLine(int number);
    /// Ctrl+Z / Ctrl+Shift+Z: the line changes made since the last "Hide Me".
    void undoLines();
    void redoLines();
    bool editorPaused() const { return m_editorPaused; }
    /// The track starts and the last track's end that "Play Tracks" walks.
    QStringList PlayTrackList;

    // Controls.
    QPushButton* Button7;
    QPushButton* Button2;
    QPushButton* Button12;
    QPushButton* Button1;
    QPushButton* Button5;
    QPushButton* Button3;
    QPushButton* Button10;
    QPushButton* Button11;
    QPushButton* Button6;
    QPushButton* Button14;
    QPushButton* Button8;
    QPushButton* Button4;
    QCheckBox* Check2;
    QCheckBox* Check1;
    /// "Follow playback": while sound plays, the view turns to the next page when the
    /// playback cursor leaves it.
    QCheckBox* Check3;
    QLabel* Label9;
    QPushButton* Button9Hidden;  // "update any line movement: equal tracks"
    QPushButton* Button13Hidden; // "complete new listing of tracks..."
    QPushButton* Command1Hidden; // "List via Number"
    CleanupGroup* Cleanup;
    QCheckBox* HearCleanup;
    /// "37 clicks found" once the search is done, "Finding clicks..." while it runs.
    QLabel* ClickCount;
    /// Enabled while a stretch of at least 0.1 s is selected.
    QPushButton* LearnHiss;
    /// "Hiss from 0:01.200 to 0:02.500" while a stretch is set; empty otherwise.
    QLabel* HissSource;
    QToolButton* ForgetHiss;
    QLabel* StatusText;
    QProgressBar* StatusBar;
    QTimer* TimerReload;
    QTimer* DisplayTimer;
    QTimer* PlaybackTimer;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    /// What the flow of the load started last depends on, so that a second open whose dialog
    /// is cancelled can give it back untouched.
    struct LoadContext {
        QString soundFilePath;
        QString trackBaseName;
        int16_t equalTrackCount = 0;
        int16_t equalSplitMode = 0;
        int16_t mergeMode = 0;
    };

    void progress(ProgressEvent event, int percent = 0);
    /// The start of both exports: the folder, the equal-split values, then the dialog.
    void startExport(QWidget& (*dialog)());
    void showStatus();
    /// Sets up the playback timer, the playback events and the editor's keys.
    void setUpPlayback();
    /// The "Clean-up" group with "Hear clean-up" and the click count, as the last line of `bar`.
    void setUpCleanup(QWidget* bar);
    /// Starts the click search when "Remove clicks" is on and a sound is loaded; otherwise takes
    /// the ticks and the count away.
    void findClicksWhenAsked();
    /// "Learn hiss from selection" enabled as the selection allows, and the stretch learned from.
    void showHissSource();
    /// The check boxes on one line where they fit, on two where they do not.
    void arrangeCheckBoxes();
    LineSnapshot lineSnapshot() const;
    void restoreLines(const LineSnapshot& snapshot, bool commit);
    /// Stops the running load or detection and leaves nothing of it: no sound, no rows, no
    /// lines, the status idle and the pop-up hidden.
    void stopLoading();
    /// Empties the track table and removes every split line.
    void forgetListing();

    ActiveSoundEditor* m_engine;
    bool m_exportRunActive = false;
    bool m_lastOpenChoseAFile = false;
    QWidget* m_commandBar;
    QHBoxLayout* m_checks = nullptr;     // the line of the check boxes
    QHBoxLayout* m_moreChecks = nullptr; // their second line on a narrow window
    EditorStatus m_status;
    bool m_editorPaused = false;
    LineHistory m_lineHistory;
    LoadContext m_loadContext;
    /// Where "Play Tracks" starts from after a stop: the cursor the user placed or the
    /// place playback reached, whichever came last.
    int m_playTracksFromMs = 0;
};

} // namespace wavelot
