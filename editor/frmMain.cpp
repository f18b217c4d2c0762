#include "frmMain.h"

#include "ActiveSoundEditor.h"
#include "ButtonRow.h"
#include "CleanupGroup.h"
#include "ConfigValues.h"
#include "Shell.h"
#include "TrackTable.h"
#include "TrackTableBuilder.h"
#include "WavelotApp.h"
#include "frmTrackListing.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace wavelot {

namespace {
const QString True = QStringLiteral("True");
const QString False = QStringLiteral("False");
// Where the waveform display is created before the first resize places it.
constexpr int PlaceholderLeft = 8, PlaceholderTop = 64, PlaceholderWidth = 893,
              PlaceholderHeight = 353;
constexpr int CommandBarHeight = 72;
} // namespace

frmMain::frmMain() : m_engine(new ActiveSoundEditor(this)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Visual Track Editor"));
    // No maximize, minimize or close box: the user leaves through "Hide Me".
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(917, 480);

    auto* top = new QWidget(this);
    m_commandBar = top;
    auto* rows = new QVBoxLayout(top);
    rows->setContentsMargins(8, 6, 8, 0);
    rows->setSpacing(4);
    // One row of buttons where the screen is wide enough, more rows where it is not.
    auto* buttonRow = new ButtonRow(top);
    auto button = [&](const char* caption, void (frmMain::*handler)()) {
        auto* b = new QPushButton(QString::fromUtf8(caption), top);
        connect(b, &QPushButton::clicked, this, handler);
        buttonRow->addButton(b);
        return b;
    };
    // Each caption's underlined letter is its Alt key ("Pause" keeps its caption, which
    // changes with the state; Space pauses).
    Button7 = button("&Hide Me", &frmMain::Button7_Click);
    Button2 = button("&Play", &frmMain::Button2_Click);
    Button12 = button("Play &Tracks", &frmMain::Button12_Click);
    Button1 = button("Play S&elect", &frmMain::Button1_Click);
    Button5 = button("Pause", &frmMain::Button5_Click);
    Button3 = button("&Stop", &frmMain::Button3_Click);
    Button10 = button("Line - &Add", &frmMain::Button10_Click);
    Button11 = button("Line - &Del", &frmMain::Button11_Click);
    Button6 = button("Zoom &In", &frmMain::Button6_Click);
    Button14 = button("Zoom &Full", &frmMain::Button14_Click);
    Button8 = button("Zoom &Out", &frmMain::Button8_Click);
    Button4 = button("Hel&p", &frmMain::Button4_Click);
    Button7->setToolTip(QStringLiteral("Write the lines into the track list and hide the editor"));
    Button2->setToolTip(QStringLiteral("Play from the cursor (Space plays, pauses and continues)"));
    Button12->setToolTip(QStringLiteral("Play from the start of the next track"));
    Button5->setToolTip(QStringLiteral("Pause or continue (Space)"));
    Button10->setToolTip(QStringLiteral(
        "Add a line 20 s before the middle (Ctrl+Z takes it back, Ctrl+Shift+Z brings it again)"));
    Button11->setToolTip(QStringLiteral(
        "Remove a line by its number (Ctrl+Z takes it back, Ctrl+Shift+Z removes it again)"));
    Button4->setToolTip(QStringLiteral("The quick guide (F1)"));
    Label9 = new QLabel(QStringLiteral("<b>X</b>"), top);
    Label9->setToolTip(QStringLiteral("Hide Me..."));
    Label9->setCursor(Qt::PointingHandCursor);
    Label9->installEventFilter(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(buttonRow, 1);
    buttons->addSpacing(8);
    buttons->addWidget(Label9, 0, Qt::AlignTop);
    rows->addLayout(buttons);

    auto* checks = new QHBoxLayout;
    Check2 = new QCheckBox(
        QStringLiteral("Allow select option - needed to Play Selected or at Cursor Point"), top);
    Check1 = new QCheckBox(QStringLiteral("Automatic Zoom of Wave Form at activation?"), top);
    Check3 = new QCheckBox(QStringLiteral("Follo&w playback"), top);
    Check3->setObjectName(QStringLiteral("Check3"));
    Check3->setToolTip(QStringLiteral("While playing, turn the view to the next page when the "
                                      "playback cursor reaches its edge"));
    Check3->setChecked(true);
    checks->addWidget(Check2);
    checks->addStretch(1);
    checks->addWidget(Check3);
    checks->addSpacing(16);
    checks->addWidget(Check1);
    rows->addLayout(checks);
    // Where the three do not fit beside each other, the right two go onto a line of their own.
    m_moreChecks = new QHBoxLayout;
    m_moreChecks->addStretch(1);
    rows->addLayout(m_moreChecks);
    m_checks = checks;
    // The clean-up's line below the check boxes: it wraps, like the buttons, where the window
    // is narrow, and the waveform sits below whatever lines the bar takes.
    setUpCleanup(top);
    rows->addWidget(Cleanup);
    // The handlers run on every change of state, whether the user or the code made it.
    connect(Check1, &QCheckBox::toggled, this, &frmMain::Check1_Click);
    connect(Check2, &QCheckBox::toggled, this, &frmMain::Check2_Click);

    auto hiddenButton = [&](const char* caption, void (frmMain::*handler)()) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        connect(b, &QPushButton::clicked, this, handler);
        b->hide();
        return b;
    };
    Button9Hidden = hiddenButton("update any line movement: equal tracks", &frmMain::Button9_Click);
    Button13Hidden = hiddenButton("complete new listing of tracks...", &frmMain::Button13_Click);
    Command1Hidden = hiddenButton("List via Number", &frmMain::Command1_Click);

    StatusText = new QLabel(m_status.text, this);
    StatusBar = new QProgressBar(this);
    StatusBar->setRange(0, 100);
    StatusBar->setTextVisible(false);
    StatusBar->hide();

    TimerReload = new QTimer(this);
    TimerReload->setInterval(100);
    TimerReload->setSingleShot(true);
    connect(TimerReload, &QTimer::timeout, this, &frmMain::TimerReload_Timer);
    DisplayTimer = new QTimer(this);
    DisplayTimer->setInterval(100);
    DisplayTimer->setSingleShot(true);
    connect(DisplayTimer, &QTimer::timeout, this, &frmMain::DisplayTimer_Timer);

    ActiveSoundEditor& e = *m_engine;
    connect(&e, &ActiveSoundEditor::LoadingStarted, this,
            &frmMain::ActiveSoundEditor1_LoadingStarted);
    connect(&e, &ActiveSoundEditor::LoadingPercent, this,
            &frmMain::ActiveSoundEditor1_LoadingPercent);
    connect(&e, &ActiveSoundEditor::LoadingDone, this, &frmMain::ActiveSoundEditor1_LoadingDone);
    connect(&e, &ActiveSoundEditor::WaveAnalysisStarted, this,
            &frmMain::ActiveSoundEditor1_WaveAnalysisStarted);
    connect(&e, &ActiveSoundEditor::WaveAnalysisPercent, this,
            &frmMain::ActiveSoundEditor1_WaveAnalysisPercent);
    connect(&e, &ActiveSoundEditor::WaveAnalysisDone, this,
            &frmMain::ActiveSoundEditor1_WaveAnalysisDone);
    connect(&e, &ActiveSoundEditor::SilenceDetectionDone, this,
            &frmMain::ActiveSoundEditor1_SilenceDetectionDone);
    connect(&e, &ActiveSoundEditor::ExportStarted, this,
            &frmMain::ActiveSoundEditor1_ExportStarted);
    connect(&e, &ActiveSoundEditor::ExportPercent, this,
            &frmMain::ActiveSoundEditor1_ExportPercent);
    connect(&e, &ActiveSoundEditor::ExportDone, this, &frmMain::ActiveSoundEditor1_ExportDone);
    connect(&e, &ActiveSoundEditor::WaveformViewEvent, this,
            &frmMain::ActiveSoundEditor1_WaveformViewEvent);
    connect(&e, &ActiveSoundEditor::MergeDone, this, &frmMain::ActiveSoundEditor1_MergeDone);
    setUpPlayback();
}

frmMain::~frmMain() = default;

void frmMain::afterCreation() {
    Form_Load();
    Form_Initialize();
}

void frmMain::Form_Load() {
    ActiveSoundEditor& e = *m_engine;
    e.AttachWindow(this);
    e.SetStartupOptionA(1);
    e.SetEngineOption(1);
    e.waveformView().CreateView(this, PlaceholderLeft, PlaceholderTop, PlaceholderWidth,
                                PlaceholderHeight);
    e.SetViewOptionA(1);
    DisplaySettings settings; // zeroed, then filled by the engine
    e.GetDisplaySettings(settings);
    settings.setInt32At(DisplaySettings::WaveColourOffset, 0xFFFF);
    settings.setInt16At(DisplaySettings::CentreLineOffset, -1);
    settings.setInt32At(DisplaySettings::ChannelModeOffset, 2);
    e.SetDisplaySettings(settings);
    e.SetStartupOptionB(1);
    e.waveformView().EnableMouseSelection(0);
}

void frmMain::Form_Initialize() {
    m_engine->waveformView().EnableMouseSelection(0);
    Check2->setChecked(false);
    sharedState().PlayTrackListReady = FlagClear;
    m_engine->SetViewOptionB(3);
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmMain::arrangeCheckBoxes() {
    const int oneLine = Check2->sizeHint().width() + Check3->sizeHint().width() + 16 +
                        Check1->sizeHint().width() + 24;
    const bool split = oneLine > width();
    if (split == (m_moreChecks->indexOf(Check1) >= 0))
        return;
    QBoxLayout* to = split ? m_moreChecks : m_checks;
    for (QCheckBox* c : {Check3, Check1}) {
        (split ? m_checks : m_moreChecks)->removeWidget(c);
        to->addWidget(c);
    }
}

void frmMain::Form_Resize() {
    arrangeCheckBoxes();
    // The bar is 72 pixels high while its buttons fit in one row; where the screen is too
    // narrow for that, the rows it takes push the waveform down by as much.
    const int bar =
        std::max(CommandBarHeight, m_commandBar->layout()->totalHeightForWidth(width()));
    m_commandBar->setGeometry(0, 0, width(), bar);
    const QRect outer = frameGeometry();
    const int extra = bar - CommandBarHeight;
    m_engine->waveformView().MoveView(8, 76 + extra, outer.width() - 24,
                                      outer.height() - 124 - extra);
    StatusText->setGeometry(8, height() - 22, 360, 20);
    StatusBar->setGeometry(372, height() - 20, 200, 16);
}

void frmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void frmMain::Form_Activate() {
    applyStoredAutoZoom(readConfigIgnoringErrors(QStringLiteral("VR")));
    reloadCleanup();
}

void frmMain::applyStoredAutoZoom(const QString& vr) {
    if (vr.isEmpty() || vr == True) {
        sharedState().AutoZoom = True;
        Check1->setChecked(true);
    } else if (vr == False) {
        sharedState().AutoZoom = False;
        Check1->setChecked(false);
    }
}

void frmMain::Check1_Click() {
    sharedState().AutoZoom = Check1->isChecked() ? True : False;
    writeConfig(QStringLiteral("VR"), sharedState().AutoZoom);
}

void frmMain::Check2_Click() {
    m_engine->waveformView().EnableMouseSelection(Check2->isChecked() ? 1 : 0);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label9 && event->type() == QEvent::MouseButtonRelease) {
        Label9_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::Label9_Click() {
    Button7_Click();
}

void frmMain::openEditor() {
    SharedState& s = sharedState();
    if (forms().frmTrackListing().trackTable().count() == 0) {
        shell().showMessage(QStringLiteral("ERROR: There are no listed tracks  to edit. "),
                            QStringLiteral("Wavelot"));
        return;
    }
    WaveformView& view = m_engine->waveformView();
    if (s.AutoZoom == True)
        Button6_Click();
    // Without a window manager to maximize it, the window takes the screen's free area.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    showMaximized();
    raise();
    activateWindow();
    view.EnableMouseSelection(0);
    Check2->setChecked(false);
    view.ZoomFull();
    if (s.AutoZoom == True)
        Button6_Click();
    if (s.AutoZoom != True)
        return;
    view.ZoomIn();
    view.ZoomIn();
    s.ZoomLevel = 0;
}

void frmMain::Form_Unload() {
    forms().unloadOthersNewestFirst(this);
}

// --- split lines and the track table ---

void frmMain::Button7_Click() {
    commitLines();
    // The lines are in the table now; what was done to them can no longer be taken back.
    m_lineHistory.clear();
    hide();
}

void frmMain::commitLines() {
    SharedState& s = sharedState();
    m_engine->StopPlayback();
    Button13_Click();
    Button13_Click();
    s.PlayTrackListReady = FlagClear;
    s.MergeMode = FlagClear;
}

void frmMain::Button9_Click() {
    updateFromLines(sharedState(), forms().frmTrackListing().trackTable(), *m_engine);
}

void frmMain::Button13_Click() {
    frmTrackListing& main = forms().frmTrackListing();
    main.txtInput->setText(collectLinePositions(sharedState(), *m_engine));
    main.Command1_Click();
}

// --- playback and zoom ---

void frmMain::Button6_Click() {
    SharedState& s = sharedState();
    if (s.ZoomLevel < INT16_MAX)
        ++s.ZoomLevel;
    if (s.ZoomLevel < 4)
        m_engine->waveformView().ZoomIn();
}

void frmMain::Button14_Click() {
    m_engine->waveformView().ZoomFull();
}

void frmMain::Button8_Click() {
    SharedState& s = sharedState();
    --s.ZoomLevel;
    if (s.ZoomLevel <= 1)
        s.ZoomLevel = 0;
    m_engine->waveformView().ZoomOut();
}

void frmMain::ActiveSoundEditor1_WaveformViewEvent(int kind, int, int, int, int, int) {
    if (kind != 3)
        return;
    // A line was grabbed: what it is moved away from can be taken back.
    m_lineHistory.record(lineSnapshot());
    bool exists = false;
    int begin = 0, end = 0;
    m_engine->waveformView().GetSelection(exists, begin, end);
    if (exists)
        m_engine->waveformView().SetSelection(false, 0, 0);
}

} // namespace wavelot
