/*
 * Runs the recording window: it builds the controls, starts and stops the recorder for monitoring
 * or for a take, and shows levels, progress and the result. Four flags hold the state:
 * m_monitoring, m_taking, m_paused and m_hasResult. Handlers change them and then call showState,
 * which derives from them what is enabled. A take begins in cmdRecord_Click and ends in
 * takeFinished, on the recorder's signal, whether the user stopped it or it ended by itself. In
 * between, Timer1 polls the recorder for the meters and the status lines.
 */
#include "frmRecord.h"

#include "LevelMeter.h"
#include "Shell.h"
#include "SideNaming.h"
#include "StatusText.h"
#include "frmTrackListing.h"
#include "frmTracks.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace wavelot {

namespace {
const QString WindowTitle = QStringLiteral("Record a Side");
// The least time between two looks at the growing file's size; the meters are refreshed on their
// own interval.
constexpr int SizeIntervalMs = 500;

QString extensionOf(bool wav) {
    return wav ? QStringLiteral(".wav") : QStringLiteral(".flac");
}

// Hidden and system entries count too, since they also occupy a name. System brings in such things
// as sockets and links whose target is gone, which a plain file listing would leave out.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}
} // namespace

// Builds and connects the controls but leaves them without the stored values; afterCreation fills
// those in. The recorder is created in the initializer list because its signals are connected
// further down.
frmRecord::frmRecord() : m_recorder(std::make_unique<Recorder>()) {
    setObjectName(QStringLiteral("frmRecord"));
    setWindowTitle(WindowTitle);

    auto* layout = new QVBoxLayout(this);

    auto* input = new QGroupBox(QStringLiteral("Input"), this);
    auto* inputForm = new QFormLayout(input);
    cboDevice = new QComboBox(input);
    // The width follows the minimum length set below instead of the longest entry, so a long
    // device name cannot stretch the window.
    cboDevice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboDevice->setMinimumContentsLength(24);
    inputForm->addRow(QStringLiteral("&Device:"), cboDevice);
    cboRate = new QComboBox(input);
    // The number travels as the item's data and the text is for reading alone: "44,100 Hz" would
    // not parse back to a plain number. The bits, channels and file kind boxes work the same way.
    for (int rate : {44100, 48000, 96000})
        cboRate->addItem(QLocale(QLocale::English).toString(rate) + QStringLiteral(" Hz"), rate);
    cboBits = new QComboBox(input);
    cboBits->addItem(QStringLiteral("16 bits"), 16);
    cboBits->addItem(QStringLiteral("24 bits"), 24);
    cboChannels = new QComboBox(input);
    cboChannels->addItem(QStringLiteral("Stereo"), 2);
    cboChannels->addItem(QStringLiteral("Mono"), 1);
    auto* format = new QHBoxLayout;
    format->addWidget(cboRate);
    format->addWidget(cboBits);
    format->addWidget(cboChannels);
    format->addStretch(1);
    // A row of a layout takes no buddy of its own: its label names the first control.
    auto labelFor = [](const char* caption, QWidget* buddy) {
        auto* label = new QLabel(QString::fromUtf8(caption), buddy->parentWidget());
        label->setBuddy(buddy);
        return label;
    };
    inputForm->addRow(labelFor("&Format:", cboRate), format);
    layout->addWidget(input);

    auto* file = new QGroupBox(QStringLiteral("File"), this);
    auto* fileForm = new QFormLayout(file);
    txtFolder = new QLineEdit(file);
    cmdBrowse = new QPushButton(QStringLiteral("&Browse..."), file);
    cmdBrowse->setAutoDefault(false);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(txtFolder, 1);
    folderRow->addWidget(cmdBrowse);
    fileForm->addRow(labelFor("F&older:", txtFolder), folderRow);
    txtName = new QLineEdit(file);
    cboKind = new QComboBox(file);
    // The order matters: showChoices selects FLAC as row 0 and WAV as row 1.
    cboKind->addItem(QStringLiteral("FLAC"), false);
    cboKind->addItem(QStringLiteral("WAV"), true);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(txtName, 1);
    nameRow->addWidget(cboKind);
    fileForm->addRow(labelFor("&Name:", txtName), nameRow);
    layout->addWidget(file);

    // The meters without a frame of their own: their scale says what they show.
    auto* levelRow = new QHBoxLayout;
    meterLevels = new LevelMeter(this);
    meterLevels->setToolTip(QStringLiteral("Peak (light), RMS (solid) and peak hold, in dBFS"));
    lampClip = new ClipLamp(this);
    levelRow->addWidget(meterLevels, 1);
    levelRow->addWidget(lampClip, 0, Qt::AlignTop);
    layout->addLayout(levelRow);

    auto* stops = new QGroupBox(QStringLiteral("Stop by itself"), this);
    auto* stopForm = new QVBoxLayout(stops);
    // Takes the member pointers by reference, so each call creates the two controls and stores
    // them in the fields. The ranges passed in are the same ones loadRecordChoices accepts; a
    // wider range here would let the user save a value that falls back to the default at the next
    // start.
    auto stopRow = [&](QCheckBox*& check, QSpinBox*& spin, int low, int high, const char* unit) {
        auto* row = new QHBoxLayout;
        check = new QCheckBox(QStringLiteral("Stop after"), stops);
        spin = new QSpinBox(stops);
        spin->setRange(low, high);
        row->addWidget(check);
        row->addWidget(spin);
        row->addWidget(new QLabel(QString::fromUtf8(unit), stops));
        row->addStretch(1);
        stopForm->addLayout(row);
        connect(check, &QCheckBox::toggled, spin, &QWidget::setEnabled);
    };
    stopRow(chkStopOnSilence, spnSilenceSeconds, 1, 600, "seconds of silence");
    stopRow(chkStopAtLimit, spnLimitMinutes, 1, 24 * 60, "minutes");
    chkStopOnSilence->setText(QStringLiteral("Stop after"));
    chkStopOnSilence->setToolTip(
        QStringLiteral("Once the side has played, stop when the run-out stays silent"));
    chkStopAtLimit->setToolTip(QStringLiteral("Stop when the take is this long"));

    auto* status = new QGroupBox(QStringLiteral("Status"), this);
    auto* statusForm = new QFormLayout(status);
    lblElapsed = new QLabel(QStringLiteral("00:00"), status);
    lblSize = new QLabel(QStringLiteral("-"), status);
    lblDropouts = new QLabel(QStringLiteral("No dropouts"), status);
    lblDropouts->setWordWrap(true);
    lblState = new QLabel(status);
    lblState->setWordWrap(true);
    // Room for two lines whether or not it says anything, so the window keeps its layout.
    lblState->setMinimumHeight(2 * lblState->fontMetrics().lineSpacing());
    lblState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    statusForm->addRow(QStringLiteral("Elapsed:"), lblElapsed);
    statusForm->addRow(QStringLiteral("File size:"), lblSize);
    statusForm->addRow(QStringLiteral("Dropouts:"), lblDropouts);
    statusForm->addRow(lblState);
    // Side by side, so the window stays low enough for a small screen at a large scale.
    auto* lower = new QHBoxLayout;
    lower->addWidget(stops);
    lower->addWidget(status, 1);
    layout->addLayout(lower);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* caption, void (frmRecord::*handler)()) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addWidget(b);
        return b;
    };
    cmdMonitor = button("&Monitor", &frmRecord::cmdMonitor_Click);
    // A checkable button flips by itself before its click handler runs, so a handler that refuses
    // the click has to put the check back.
    cmdMonitor->setCheckable(true);
    cmdMonitor->setToolTip(QStringLiteral("Run the meters on the input without writing"));
    cmdRecord = button("Re&cord", &frmRecord::cmdRecord_Click);
    cmdPause = button("&Pause", &frmRecord::cmdPause_Click);
    cmdStop = button("&Stop", &frmRecord::cmdStop_Click);
    buttons->addStretch(1);
    cmdListTracks = button("&List the Tracks", &frmRecord::cmdListTracks_Click);
    cmdRecordAnother = button("Record &Another Side", &frmRecord::cmdRecordAnother_Click);
    layout->addLayout(buttons);

    connect(cmdBrowse, &QPushButton::clicked, this, &frmRecord::cmdBrowse_Click);
    connect(m_recorder.get(), &Recorder::finished, this, &frmRecord::takeFinished);
    connect(m_recorder.get(), &Recorder::monitorEnded, this, &frmRecord::monitorEnded);

    Timer1 = new QTimer(this);
    Timer1->setInterval(MeterIntervalMs);
    // A coarse timer may be off by some percent of its interval; the precise type keeps the meters
    // moving evenly.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &frmRecord::Timer1_Timer);
}

frmRecord::~frmRecord() {
    // The take's file is finished before the window goes.
    stopAll();
}

// The order counts: showChoices sets the folder that proposeName then lists, and showState needs
// the device list to know whether there is an input.
void frmRecord::afterCreation() {
    showChoices(loadRecordChoices());
    fillDevices();
    proposeName();
    showState();
}

void frmRecord::showWindow() {
    // The device list is rebuilt just while nothing runs, because the selected row must keep
    // naming the open input. With a result on show the name stays as it is, until Record Another
    // Side moves on from it.
    if (!m_taking && !m_monitoring) {
        fillDevices();
        if (!m_hasResult)
            proposeName();
    }
    showState();
    show();
    raise();
    activateWindow();
}

void frmRecord::fillDevices() {
    // On a refill the current selection is kept; on the first fill, when the box is still empty,
    // the stored device is wanted. It has to be read before clear() empties the box.
    const QString wanted =
        cboDevice->count() > 0 ? cboDevice->currentText() : loadRecordChoices().device;
    cboDevice->clear();
    int chosen = -1;
    for (const CaptureDeviceInfo& d : captureDevices()) {
        cboDevice->addItem(d.name, d.id);
        // Devices are matched by name. A match replaces a default found earlier, while a default
        // found later does not replace a match. If neither turns up, chosen stays -1 and the first
        // row is taken.
        if (d.name == wanted || (chosen < 0 && d.isDefault))
            chosen = cboDevice->count() - 1;
    }
    if (cboDevice->count() > 0)
        cboDevice->setCurrentIndex(std::max(chosen, 0));
}

void frmRecord::proposeName() {
    txtName->setText(firstFreeSideName(filesIn(txtFolder->text())));
}

// Collects the controls into the form that is stored. The device goes in by its name, which
// fillDevices compares at the next start; the id is used in settingsShown alone.
RecordChoices frmRecord::choicesShown() const {
    RecordChoices c;
    c.device = cboDevice->currentText();
    c.rate = cboRate->currentData().toInt();
    c.bits = cboBits->currentData().toInt();
    c.channels = cboChannels->currentData().toInt();
    c.folder = txtFolder->text();
    c.wav = cboKind->currentData().toBool();
    c.stopOnSilence = chkStopOnSilence->isChecked();
    c.silenceSeconds = spnSilenceSeconds->value();
    c.stopAtLimit = chkStopAtLimit->isChecked();
    c.limitMinutes = spnLimitMinutes->value();
    return c;
}

void frmRecord::showChoices(const RecordChoices& c) {
    // findData gives -1 for a value the box does not offer, and that becomes the first row rather
    // than an empty selection.
    cboRate->setCurrentIndex(std::max(cboRate->findData(c.rate), 0));
    cboBits->setCurrentIndex(std::max(cboBits->findData(c.bits), 0));
    cboChannels->setCurrentIndex(std::max(cboChannels->findData(c.channels), 0));
    // Shows the proposed folder, which differs from the stored one when that no longer exists.
    txtFolder->setText(proposedFolder(c));
    cboKind->setCurrentIndex(c.wav ? 1 : 0);
    chkStopOnSilence->setChecked(c.stopOnSilence);
    spnSilenceSeconds->setValue(c.silenceSeconds);
    // The checkbox signals toggled just when its state changes. Setting an unchecked box to
    // unchecked would leave the spin box enabled, so it is set here directly.
    spnSilenceSeconds->setEnabled(c.stopOnSilence);
    chkStopAtLimit->setChecked(c.stopAtLimit);
    spnLimitMinutes->setValue(c.limitMinutes);
    spnLimitMinutes->setEnabled(c.stopAtLimit);
}

RecordingSettings frmRecord::settingsShown(const QString& path) const {
    const RecordChoices c = choicesShown();
    RecordingSettings s;
    s.deviceId = cboDevice->currentData().toByteArray();
    s.sampleRate = c.rate;
    s.bits = c.bits;
    s.channels = c.channels;
    s.path = path;
    s.kind = c.wav ? RecordingKind::Wav : RecordingKind::Flac;
    // A stop that is switched off is passed as 0. The length limit is converted from minutes: 60
    // becomes 3600 seconds.
    s.stopAfterSilenceSeconds = c.stopOnSilence ? c.silenceSeconds : 0;
    s.maxLengthSeconds = c.stopAtLimit ? c.limitMinutes * 60 : 0;
    return s;
}

void frmRecord::cmdMonitor_Click() {
    if (m_taking) {
        cmdMonitor->setChecked(false);
        return;
    }
    // The flag decides whether this click starts or stops, not the button's check, which has
    // already flipped. A monitorEnded signal that arrives after the flag is cleared is ignored.
    if (m_monitoring) {
        m_recorder->stop();
        m_monitoring = false;
        Timer1->stop();
        meterLevels->clear();
        lblState->clear();
        showState();
        return;
    }
    // The monitor writes no file, so the path is empty.
    if (!m_recorder->startMonitor(settingsShown(QString()))) {
        cmdMonitor->setChecked(false);
        shell().showWarning(
            QStringLiteral("The input cannot be opened: %1").arg(m_recorder->lastError()),
            WindowTitle);
        return;
    }
    m_monitoring = true;
    meterLevels->clear();
    lblState->setText(QStringLiteral("Monitoring the input; nothing is written."));
    // Restarted here so that the first tick measures from now and not from an earlier run.
    m_sinceMeter.start();
    Timer1->start();
    showState();
}

void frmRecord::monitorEnded(const QString& why) {
    // A signal can arrive after the user stopped the monitor or after a take has taken over the
    // input. Acting on it then would stop the timer and overwrite the take's message.
    if (!m_monitoring || m_taking)
        return;
    m_monitoring = false;
    Timer1->stop();
    meterLevels->clear();
    lblState->setText(QStringLiteral("The monitor ended: %1.").arg(why));
    showState();
}

// Checks the folder and the name, avoids names already taken, then starts the recorder. The flags
// change after a successful start, so each early return leaves a running monitor and an earlier
// result alone, apart from a failed start that ended the monitor.
void frmRecord::cmdRecord_Click() {
    if (m_taking)
        return;
    const QString folder = txtFolder->text();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        shell().showMessage(QStringLiteral("The folder \"%1\" does not exist.").arg(folder),
                            WindowTitle);
        return;
    }
    const QString problem = sideNameProblem(txtName->text());
    if (!problem.isEmpty()) {
        shell().showMessage(problem, WindowTitle);
        return;
    }
    // Surrounding spaces are dropped here, so "Side A " is recorded and compared as "Side A". The
    // check above has ruled out "/", which keeps the path inside the folder.
    const QString name = txtName->text().trimmed();
    const bool wav = cboKind->currentData().toBool();
    const QString path = QDir(folder).filePath(name + extensionOf(wav));
    // The name counts as taken whatever the extension or case: "side a.wav" blocks "Side A" as
    // FLAC. The link test looks at the exact path and also catches a link that points nowhere,
    // which an existence test would miss.
    if (sideNameTaken(name, filesIn(folder)) || QFileInfo(path).isSymLink()) {
        // A recording never replaces a file; the next free name is offered instead.
        const QString next = nextSideName(name, filesIn(folder));
        shell().showMessage(QStringLiteral("\"%1\" is already in the folder, and a recording "
                                           "never replaces a file. The side is named \"%2\" "
                                           "instead: press Record again to record it.")
                                .arg(name, next),
                            WindowTitle);
        txtName->setText(next);
        return;
    }
    const RecordingSettings settings = settingsShown(path);
    // Saved before the start, so the choices are remembered even when the input fails to open.
    saveRecordChoices(choicesShown());
    if (!m_recorder->start(settings)) {
        // A take that could not open its input has let the monitor go too.
        if (m_monitoring && m_recorder->status().state != RecordingStatus::State::Monitoring) {
            m_monitoring = false;
            Timer1->stop();
            meterLevels->clear();
            lblState->clear();
        }
        showState();
        shell().showWarning(
            QStringLiteral("The recording cannot start: %1").arg(m_recorder->lastError()),
            WindowTitle);
        return;
    }
    m_taking = true;
    m_paused = false;
    m_monitoring = false;
    m_hasResult = false;
    m_takePath = path;
    // A negative size makes the first tick read the file at once instead of waiting out
    // SizeIntervalMs.
    m_shownSize = -1;
    lblElapsed->setText(elapsedText(0));
    lblSize->setText(fileSizeText(0));
    lblDropouts->setText(dropoutStatusText({}));
    lblState->setText(QStringLiteral("Recording \"%1\".").arg(QFileInfo(path).fileName()));
    m_sinceMeter.start();
    m_sinceSize.start();
    Timer1->start();
    showState();
}

void frmRecord::cmdPause_Click() {
    if (!m_taking)
        return;
    const QString file = QFileInfo(m_takePath).fileName();
    // One button serves both ways; showState changes its caption between Pause and Resume
    // according to m_paused.
    if (m_paused) {
        m_recorder->resume();
        m_paused = false;
        lblState->setText(QStringLiteral("Recording \"%1\".").arg(file));
    } else {
        m_recorder->pause();
        m_paused = true;
        lblState->setText(QStringLiteral("Paused: \"%1\" stays open; nothing is written until "
                                         "Resume.")
                              .arg(file));
    }
    showState();
}

void frmRecord::cmdStop_Click() {
    stopAll();
}

// The common way out for the Stop button, closing, unloading and the destructor. It may be called
// repeatedly or with nothing running, in which case it just stops the timer and clears the meters.
void frmRecord::stopAll() {
    if (m_monitoring && !m_taking) {
        m_recorder->stop();
        m_monitoring = false;
    }
    if (m_taking)
        m_recorder->stop(); // finished() ends the take here or right after
    // Tested again because stop() may have delivered finished() already. If the signal is still on
    // its way, the timer keeps running until takeFinished stops it.
    if (!m_taking) {
        Timer1->stop();
        meterLevels->clear();
    }
    showState();
}

void frmRecord::cmdBrowse_Click() {
    const QString folder = shell().chooseFolder(QStringLiteral("The folder for the recordings"));
    // An empty answer means no folder was chosen, so the old one stays.
    if (folder.isEmpty())
        return;
    txtFolder->setText(folder);
    // Names are free or taken per folder, so the proposal is made again for the new one.
    if (!m_taking)
        proposeName();
}

// Ends a take: keeps the result, stops the meters and shows the final figures. Clearing m_taking
// first means that a second signal for the same take, or a stopAll called from here on, finds
// nothing to end.
void frmRecord::takeFinished(const RecordingResult& result) {
    if (!m_taking)
        return;
    m_taking = false;
    m_paused = false;
    m_monitoring = false;
    m_lastResult = result;
    // A result without a path falls back on the one the take was started with, so the file can
    // still be shown and listed.
    if (m_lastResult.path.isEmpty())
        m_lastResult.path = m_takePath;
    m_hasResult = true;
    Timer1->stop();
    meterLevels->clear();

    // The rate box is locked during a take, so it still holds the rate the take was started with
    // and can stand in when the result has none.
    const int rate = result.sampleRate > 0 ? result.sampleRate : cboRate->currentData().toInt();
    std::vector<int64_t> dropoutsMs;
    for (const Dropout& d : result.dropouts)
        dropoutsMs.push_back(d.atFrame * 1000 / std::max(rate, 1));
    lblDropouts->setText(dropoutStatusText(dropoutsMs));
    lblElapsed->setText(elapsedText(result.frames * 1000 / std::max(rate, 1)));
    const QFileInfo file(m_lastResult.path);
    lblSize->setText(file.isFile() ? fileSizeText(file.size()) : QStringLiteral("-"));
    const QString why = result.message.isEmpty() ? stopReasonText(result.reason) : result.message;
    // The three texts go into a single arg call, so a file name that contains "%2" is not mistaken
    // for a place to fill in.
    lblState->setText(QStringLiteral("\"%1\": %2 recorded. The recording ended: %3.")
                          .arg(file.fileName(), lblElapsed->text(), why));
    // The folder is the one the next side goes into.
    saveRecordChoices(choicesShown());
    // Has to come before the test below, since showState is what enables the listing button, and
    // it does so just when the file exists.
    showState();
    if (cmdListTracks->isEnabled()) {
        cmdListTracks->setDefault(true);
        cmdListTracks->setFocus();
    }
    // A take that ended other than as asked (a full disk, a lost input) is told in a box too:
    // the user may have been away from the window.
    const bool trouble = result.reason != StopReason::Stopped &&
                         result.reason != StopReason::SilenceAfterSide &&
                         result.reason != StopReason::TimeLimit;
    // No box is raised while the forms are being unloaded, where it would hold up the end of the
    // program.
    if (trouble && !forms().unloadingAll())
        shell().showWarning(lblState->text(), WindowTitle);
}

void frmRecord::cmdListTracks_Click() {
    // The file is looked for again because it may have been moved or deleted since the button was
    // enabled.
    if (m_taking || !m_hasResult || !QFileInfo(m_lastResult.path).isFile())
        return;
    frmTrackListing& main = forms().frmTrackListing();
    main.show();
    main.raise();
    main.activateWindow();
    // The path is set just before the listing starts and cleared right after, so a later open does
    // not pick up this take.
    shell().setPendingSoundFile(m_lastResult.path);
    forms().frmTracks().startAutomaticListing();
    // Answered by the open, or left unasked when the user kept the listed side.
    shell().setPendingSoundFile(QString());
}

void frmRecord::cmdRecordAnother_Click() {
    if (m_taking)
        return;
    // Cuts at the last dot, as the naming code does: "Side A.b.flac" continues from "Side A.b".
    // The name must be read before m_hasResult is cleared below.
    const QString recorded =
        m_hasResult ? QFileInfo(m_lastResult.path).completeBaseName() : txtName->text().trimmed();
    txtName->setText(nextSideName(recorded, filesIn(txtFolder->text())));
    m_hasResult = false;
    lblElapsed->setText(elapsedText(0));
    lblSize->setText(QStringLiteral("-"));
    lblDropouts->setText(dropoutStatusText({}));
    lblState->clear();
    cmdListTracks->setDefault(false);
    showState();
    cmdRecord->setFocus();
}

// One tick: the meters and the clip lamp are fed for monitor and take alike, the status lines for
// a take alone.
void frmRecord::Timer1_Timer() {
    // The measured time is passed on, not the nominal interval, so the peak bars fall at a steady
    // speed when ticks come late: 100 ms lowers a bar by up to 2 dB.
    const int elapsed = m_sinceMeter.isValid() ? int(m_sinceMeter.restart()) : MeterIntervalMs;
    const MeterSnapshot snap = m_recorder->meterSnapshot();
    std::vector<LevelMeter::Level> levels;
    int64_t clips = 0;
    for (const ChannelMeter& c : snap.channels) {
        levels.push_back({c.peakDb, c.rmsDb});
        clips += c.clips;
    }
    // An empty snapshot leaves the bars as they are; passing it on would set the number of
    // channels to none.
    if (!levels.empty())
        meterLevels->setLevels(levels, elapsed);
    // This is a running total over the channels. The lamp adds the increase: after 5, a total of 8
    // adds 3.
    lampClip->setEngineCount(clips);
    if (!m_taking)
        return;
    const RecordingStatus status = m_recorder->status();
    lblElapsed->setText(elapsedText(status.elapsedMs));
    const int rate = std::max(status.sampleRate, 1);
    std::vector<int64_t> dropoutsMs;
    for (const Dropout& d : status.dropouts)
        dropoutsMs.push_back(d.atFrame * 1000 / rate);
    lblDropouts->setText(dropoutStatusText(dropoutsMs));
    // The size is read from disk, so it is refreshed less often than the meters. A new QFileInfo
    // each time avoids a cached size.
    if (m_shownSize < 0 || m_sinceSize.elapsed() >= SizeIntervalMs) {
        m_sinceSize.restart();
        m_shownSize = QFileInfo(m_takePath).size();
        lblSize->setText(fileSizeText(m_shownSize));
    }
    // Announced after a full second of silence once the side has been heard, so the quiet before
    // the needle drops does not count. The spin box is locked during a take and so still shows the
    // value the take was given. Whole seconds are shown: 3700 ms reads as 3 s.
    if (!m_paused && chkStopOnSilence->isChecked() && status.soundHeard &&
        status.silentMs >= 1000) {
        lblState->setText(QStringLiteral("Recording \"%1\": silent for %2 s; it stops after %3 s.")
                              .arg(QFileInfo(m_takePath).fileName())
                              .arg(status.silentMs / 1000)
                              .arg(spnSilenceSeconds->value()));
    }
}

// Derives the controls from the flags and the device count. Code that changes a flag has to call
// this afterwards, or the buttons show the old state.
void frmRecord::showState() {
    const bool busy = m_taking || m_monitoring;
    const bool hasInput = cboDevice->count() > 0;
    // The input and its format are locked during monitoring too, as the input is already open with
    // them; the file and stop settings are locked just during a take. The casts give the list one
    // element type, which the loop needs.
    for (QWidget* w : {static_cast<QWidget*>(cboDevice), static_cast<QWidget*>(cboRate),
                       static_cast<QWidget*>(cboBits), static_cast<QWidget*>(cboChannels)})
        w->setEnabled(!busy);
    for (QWidget* w :
         {static_cast<QWidget*>(txtFolder), static_cast<QWidget*>(cmdBrowse),
          static_cast<QWidget*>(txtName), static_cast<QWidget*>(cboKind),
          static_cast<QWidget*>(chkStopOnSilence), static_cast<QWidget*>(chkStopAtLimit)})
        w->setEnabled(!m_taking);
    spnSilenceSeconds->setEnabled(!m_taking && chkStopOnSilence->isChecked());
    spnLimitMinutes->setEnabled(!m_taking && chkStopAtLimit->isChecked());
    cmdMonitor->setEnabled(!m_taking && hasInput);
    // Setting the check from code does not emit clicked, so this cannot start or stop the monitor.
    cmdMonitor->setChecked(m_monitoring);
    cmdRecord->setEnabled(!m_taking && hasInput);
    cmdPause->setEnabled(m_taking);
    cmdPause->setText(m_paused ? QStringLiteral("Res&ume") : QStringLiteral("&Pause"));
    cmdStop->setEnabled(busy);
    const bool recorded = !m_taking && m_hasResult && QFileInfo(m_lastResult.path).isFile();
    cmdListTracks->setEnabled(recorded);
    // Needs a result but not its file: after a failed or deleted take the user can still go on to
    // the next name.
    cmdRecordAnother->setEnabled(!m_taking && m_hasResult);
    if (!hasInput && !busy)
        lblState->setText(QStringLiteral("No input found: is the desktop's sound server running?"));
}

void frmRecord::closeEvent(QCloseEvent* event) {
    if (m_taking) {
        // Refusing keeps both the window and the take. If the take ends by itself while the
        // question is open, stopAll afterwards finds nothing left to stop.
        if (!shell().askYesNo(QStringLiteral("A side is being recorded. Stop the recording and "
                                             "close the window?\nThe file keeps everything "
                                             "recorded until now."),
                              WindowTitle)) {
            event->ignore();
            return;
        }
    }
    stopAll();
    event->accept();
}

void frmRecord::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Goes through closeEvent, so Escape during a take asks the same question as closing the
        // window.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmRecord::Form_Unload() {
    // The program ends: a take stops with its file whole, without a question.
    stopAll();
}

} // namespace wavelot
