/*
 * Builds the small dialog that asks for a number of tracks, and starts the opening of a recording
 * to be listed by that number or with no number at all. The slider is the input: each change goes
 * to the read-only text field and to the shared EqualTrackCount. OK and the automatic command both
 * end in startListing(), which asks for confirmation, applies the options, sets the shared mode
 * flags and then runs the main window's load command.
 */
#include "frmTracks.h"

#include "ActiveSoundEditor.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmMain.h"
#include "frmOptions.h"
#include "frmTrackListing.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace wavelot {

frmTracks::frmTracks() {
    setObjectName(QStringLiteral("frmTracks"));
    setWindowTitle(QStringLiteral("Tracks wanted..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Number of equal sized tracks:"), this);
    row->addWidget(Label1);
    Text1 = new QLineEdit(QStringLiteral("2"), this);
    Text1->setReadOnly(true);
    Text1->setMaximumWidth(48);
    row->addWidget(Text1);
    layout->addLayout(row);
    Slider1 = new QSlider(Qt::Horizontal, this);
    Slider1->setRange(2, 20);
    Slider1->setValue(2);
    Slider1->setTickPosition(QSlider::TicksBelow);
    layout->addWidget(Slider1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    CommandCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CommandOK = new QPushButton(QStringLiteral("OK"), this);
    buttons->addWidget(CommandCancel);
    buttons->addWidget(CommandOK);
    layout->addLayout(buttons);
    // Connected only after the slider has its start value, so building the window leaves the
    // shared EqualTrackCount alone.
    connect(Slider1, &QSlider::valueChanged, this, &frmTracks::Slider1_Change);
    connect(CommandCancel, &QPushButton::clicked, this, &frmTracks::CommandCancel_Click);
    connect(CommandOK, &QPushButton::clicked, this, &frmTracks::CommandOK_Click);
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
    centreOnScreen(*this);
}

// Going back from 99 to 20 also pulls the slider's value down: 35 becomes 20, and the resulting
// valueChanged updates the text and the shared count.
void frmTracks::setPurpose(Purpose purpose) {
    m_purpose = purpose;
    Label1->setText(purpose == Purpose::GivenCount
                        ? QStringLiteral("Number of tracks on the recording:")
                        : QStringLiteral("Number of equal sized tracks:"));
    // A side of an hour holds more than 20 tracks; the equal split keeps its 2 to 20.
    Slider1->setMaximum(purpose == Purpose::GivenCount ? 99 : 20);
}

void frmTracks::Slider1_Change() {
    Text1->setText(QString::number(Slider1->value()));
    sharedState().EqualTrackCount = int16_t(Slider1->value());
}

void frmTracks::CommandCancel_Click() {
    forms().unload(this);
}

void frmTracks::CommandOK_Click() {
    startListing(m_purpose);
}

void frmTracks::startAutomaticListing() {
    startListing(Purpose::Automatic);
}

void frmTracks::startListing(Purpose purpose) {
    SharedState& s = sharedState();
    if (!forms().frmTrackListing().confirmReload()) {
        forms().unload(this);
        return;
    }
    QCoreApplication::processEvents();
    hide();
    QCoreApplication::processEvents();
    // Called for its effect: a missing main window is created here, ahead of an options window
    // created by the next line.
    forms().frmMain();
    frmOptions& options = forms().frmOptions();
    options.chooseTemporaryFileStorage();
    // Options the dialog refuses stop the split before any mode is set.
    if (!options.CommandOK_Click())
        return;
    // Stored again because a slider left at 2 never sent a change, so Slider1_Change() has not
    // stored it.
    s.EqualTrackCount = int16_t(Slider1->value());
    // Set only past both early returns, so a refused start keeps the earlier value. It is separate
    // from m_purpose because the automatic start leaves the dialog's own purpose unchanged.
    m_started = purpose;
    s.EqualSplitMode = FlagSet;
    s.MergeMode = FlagClear;
    frmMain& editor = forms().frmMain();
    editor.mnuFileLoad_Click();
    // A cancelled open gave back the mode it found (a running load keeps its own): only a
    // chosen file is listed in this mode.
    if (editor.lastOpenChoseAFile())
        s.EqualSplitMode = FlagSet;
    QCoreApplication::processEvents();
    hide();
    QCoreApplication::processEvents();
}

} // namespace wavelot
