/*
 * Lets the user choose a listed track by its title and plays its range through the editor window's
 * engine. refresh_list copies titles, starts and ends from the track table into three combo boxes
 * that share one index; the title list is visible, and the two hidden ones supply the range when
 * Play is pressed. The lists are a copy, so they need refilling after the table changes.
 * Activating the player sets the shared PlayerActive flag, and Form_Unload stops playback and
 * clears it.
 */
#include "frmPlayer.h"

#include "ActiveSoundEditor.h"
#include "EditorRules.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "WavelotApp.h"
#include "frmMain.h"
#include "frmTrackListing.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace wavelot {

namespace {
/// A list's text read as milliseconds: its leading number, as a 32-bit whole number.
int32_t msFrom(const QString& text) {
    const double v = std::trunc(leadingNumber(text));
    // Clamped before the cast, since converting a double outside the range of int32_t is
    // undefined. 3000000000 becomes 2147483647, while 1234.9 was already cut to 1234 above.
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}
} // namespace

frmPlayer::frmPlayer() {
    setObjectName(QStringLiteral("frmPlayer"));
    setWindowTitle(QStringLiteral("Preview Player"));
    // A fixed dialog border, not in the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);

    auto* layout = new QVBoxLayout(this);
    auto* trackRow = new QHBoxLayout;
    LabelTrack = new QLabel(QStringLiteral("Track: "), this);
    List1 = new QComboBox(this);
    List1->setEditable(true);
    List1->setMinimumWidth(260);
    trackRow->addWidget(LabelTrack);
    trackRow->addWidget(List1, 1);
    layout->addLayout(trackRow);

    Frame1 = new QFrame(this);
    // The style sheet selects the frame by this name, which keeps the border off the label and
    // buttons inside it.
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setStyleSheet(
        QStringLiteral("#Frame1 { border: 1px solid #8a8a8a; border-radius: 8px; }"));
    auto* frameRow = new QHBoxLayout(Frame1);
    LabelStatus = new QLabel(QStringLiteral("Status: Idle"), Frame1);
    LabelStatus->setMinimumWidth(220);
    Button1 = new QPushButton(QStringLiteral(">>"), Frame1);
    Button1->setToolTip(QStringLiteral("Play"));
    Button3 = new QPushButton(QStringLiteral("X"), Frame1);
    Button3->setToolTip(QStringLiteral("Stop"));
    for (QPushButton* b : {Button1, Button3})
        b->setFixedWidth(40);
    frameRow->addWidget(LabelStatus, 1);
    frameRow->addWidget(Button1);
    frameRow->addWidget(Button3);
    layout->addWidget(Frame1);

    LabelStart = new QLabel(QStringLiteral("Start: "), this);
    List2 = new QComboBox(this);
    LabelEnd = new QLabel(QStringLiteral("End: "), this);
    List3 = new QComboBox(this);
    Button2 = new QPushButton(PlayingCaption, this);
    Button2->setToolTip(QStringLiteral("Pause/ Continue"));
    Button4 = new QPushButton(QStringLiteral(">>"), this);
    Button4->setToolTip(QStringLiteral("Play"));
    ProgressBar1 = new QProgressBar(this);
    // Hidden and in no layout, yet still in use: List2 and List3 hold the range to play, and the
    // caption of Button2 holds the paused state.
    for (QWidget* w : std::initializer_list<QWidget*>{LabelStart, List2, LabelEnd, List3, Button2,
                                                      Button4, ProgressBar1})
        w->hide();

    // Picking another entry changes the text first and sends activated afterwards, so List1_Click
    // has the last word. If entries 0 and 3 are both titled "Intro" and 3 is picked, List1_Change
    // finds 0 and List1_Click then sets 3.
    connect(List1, &QComboBox::activated, this, &frmPlayer::List1_Click);
    connect(List1, &QComboBox::editTextChanged, this, &frmPlayer::List1_Change);
    connect(Button1, &QPushButton::clicked, this, &frmPlayer::Button1_Click);
    connect(Button2, &QPushButton::clicked, this, &frmPlayer::Button2_Click);
    connect(Button3, &QPushButton::clicked, this, &frmPlayer::Button3_Click);
    connect(Button4, &QPushButton::clicked, this, &frmPlayer::Button4_Click);
    setFixedSize(sizeHint().expandedTo(QSize(400, 0)));
}

void frmPlayer::refresh_list() {
    // Clearing and filling an editable combo box changes its text, which would run List1_Change
    // while the three lists are of different lengths.
    const QSignalBlocker quiet(List1);
    List1->clear();
    List2->clear();
    List3->clear();
    const TrackTable& table = forms().frmTrackListing().trackTable();
    // Table rows count from 1 and list entries from 0, so row 1 becomes entry 0 in all three
    // lists.
    for (int r = 1; r <= table.count(); ++r) {
        const TrackRow& row = table.row(r);
        const QString start = row.text[TrackRow::StartMs];
        List1->addItem(row.text[TrackRow::Title]);
        // Just the exact text "0" is replaced: a track from 0 to 180000 plays from 15 to 180000.
        List2->addItem(start == QLatin1String("0") ? QStringLiteral("15") : start);
        List3->addItem(row.text[TrackRow::EndMs]);
    }
    // An empty table gives -1, which leaves no entry chosen in any of the lists.
    chooseEntry(List1->count() > 0 ? 0 : -1);
}

// Moves the three lists together. List1 is silenced so that the index decides, not a search by
// title, which could land on an earlier row with the same title.
void frmPlayer::chooseEntry(int index) {
    const QSignalBlocker quiet(List1);
    List1->setCurrentIndex(index);
    List2->setCurrentIndex(index);
    List3->setCurrentIndex(index);
}

void frmPlayer::showOverOwner() {
    const QWidget& owner = forms().frmTrackListing();
    QRect where(QPoint(), size());
    where.moveCenter(owner.frameGeometry().center());
    move(where.topLeft());
    show();
    raise();
    activateWindow();
    // Without a window manager the window may not become active by itself.
    Form_Activate();
}

void frmPlayer::List1_Click() {
    chooseEntry(List1->currentIndex());
}

void frmPlayer::List1_Change() {
    // Typed text chooses the entry it names; text that names none leaves no start or end.
    const int index = List1->findText(List1->currentText(), Qt::MatchExactly);
    // findText answers -1 when no title matches, and that index empties the current text of both
    // hidden lists.
    List2->setCurrentIndex(index);
    List3->setCurrentIndex(index);
}

void frmPlayer::Button1_Click() {
    // No chosen entry gives 0 to 0: nothing plays.
    forms().frmMain().ActiveSoundEditor1().PlayRange(msFrom(List2->currentText()),
                                                     msFrom(List3->currentText()));
}

void frmPlayer::Button2_Click() {
    ActiveSoundEditor& engine = forms().frmMain().ActiveSoundEditor1();
    // The caption is the only record here of whether playback is paused, so whatever ends a pause
    // has to put the caption back.
    if (Button2->text() == PlayingCaption) {
        engine.PausePlayback();
        Button2->setText(PausedCaption);
    } else {
        engine.ResumePlayback();
        Button2->setText(PlayingCaption);
    }
}

void frmPlayer::Button3_Click() {
    forms().frmMain().ActiveSoundEditor1().StopPlayback();
    LabelStatus->setText(QStringLiteral("Status: Idle"));
    // Stopping also ends a pause; with the old caption the next press would resume instead of
    // pausing.
    Button2->setText(PlayingCaption);
}

void frmPlayer::Button4_Click() {
    frmMain& editor = forms().frmMain();
    editor.show();
    editor.raise();
}

void frmPlayer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Losing activation sends the same event, and the flag must not be set by that.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void frmPlayer::Form_Activate() {
    sharedState().PlayerActive = FlagSet;
}

void frmPlayer::closeEvent(QCloseEvent* event) {
    event->accept();
    // The close box unloads the player instead of merely hiding it.
    forms().unload(this);
}

void frmPlayer::Form_Unload() {
    // The engine belongs to the editor window, so there is playback to stop only if that window is
    // loaded. The flag below is cleared either way.
    if (forms().isLoaded<frmMain>())
        forms().frmMain().ActiveSoundEditor1().StopPlayback();
    sharedState().PlayerActive = FlagClear;
}

} // namespace wavelot
