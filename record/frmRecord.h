#pragma once

#include "Forms.h"
#include "RecordChoices.h"
#include "Recorder.h"

#include <QElapsedTimer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace wavelot {

class ClipLamp;
class LevelMeter;

/// "Record a Side...": records a side from one of the desktop's inputs into a FLAC or WAV
/// file, with level meters, a clip lamp and the take's status, and hands the finished file to
/// the automatic listing.
class frmRecord : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmRecord();
    ~frmRecord() override;
    void afterCreation();

    /// Shows the window with the inputs as they are now and a free name in the folder.
    void showWindow();

    void cmdMonitor_Click();
    void cmdRecord_Click();
    void cmdPause_Click();
    void cmdStop_Click();
    void cmdBrowse_Click();
    /// "List the Tracks": the recorded file opened in the main window and its tracks found by
    /// themselves, as "Open File, Find the Tracks by Themselves, then List" does.
    void cmdListTracks_Click();
    /// "Record Another Side": the next side's name, ready for Record.
    void cmdRecordAnother_Click();
    /// The meters and the status, every MeterIntervalMs.
    void Timer1_Timer();

    void Form_Unload() override;

    /// The recorder of the window (the monitor or the take).
    Recorder& recorder() { return *m_recorder; }
    /// The file of the last finished take; empty before the first.
    QString recordedPath() const { return m_lastResult.path; }
    const RecordingResult& lastResult() const { return m_lastResult; }
    bool taking() const { return m_taking; }

    static constexpr int MeterIntervalMs = 40;

    QComboBox* cboDevice;
    QComboBox* cboRate;
    QComboBox* cboBits;
    QComboBox* cboChannels;
    QLineEdit* txtFolder;
    QPushButton* cmdBrowse;
    QLineEdit* txtName;
    QComboBox* cboKind;
    LevelMeter* meterLevels;
    ClipLamp* lampClip;
    QCheckBox* chkStopOnSilence;
    QSpinBox* spnSilenceSeconds;
    QCheckBox* chkStopAtLimit;
    QSpinBox* spnLimitMinutes;
    QLabel* lblElapsed;
    QLabel* lblSize;
    QLabel* lblDropouts;
    QLabel* lblState;
    QPushButton* cmdMonitor;
    QPushButton* cmdRecord;
    QPushButton* cmdPause;
    QPushButton* cmdStop;
    QPushButton* cmdListTracks;
    QPushButton* cmdRecordAnother;
    QTimer* Timer1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillDevices();
    void proposeName();
    RecordChoices choicesShown() const;
    void showChoices(const RecordChoices& choices);
    RecordingSettings settingsShown(const QString& path) const;
    void takeFinished(const RecordingResult& result);
    /// The input of the monitor went away.
    void monitorEnded(const QString& why);
    /// Greys what cannot change while the input is open, and sets the buttons for the state.
    void showState();
    /// Stops the monitor or the take; the take's file is complete when this returns.
    void stopAll();

    std::unique_ptr<Recorder> m_recorder;
    RecordingResult m_lastResult;
    QString m_takePath;
    bool m_taking = false;
    bool m_monitoring = false;
    bool m_paused = false;
    bool m_hasResult = false;
    QElapsedTimer m_sinceMeter;
    QElapsedTimer m_sinceSize;
    int64_t m_shownSize = -1;
};

} // namespace wavelot
