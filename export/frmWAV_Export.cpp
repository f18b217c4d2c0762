#include "frmWAV_Export.h"

#include "ActiveSoundEditor.h"
#include "FileListBox.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmMain.h"
#include "frmStatus.h"
#include "frmTrackListing.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace wavelot {

frmWAV_Export::frmWAV_Export() {
    setObjectName(QStringLiteral("frmWAV_Export"));
    setWindowTitle(QStringLiteral("WAV Sample Rate Options..."));
    // A fixed dialog without close box, not in the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SampleRateGroup);
    layout->addWidget(FormatGroup);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    CommandOK = new QPushButton(QStringLiteral("OK"), this);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(CommandOK);
    buttons->addWidget(Cancel);
    layout->addLayout(buttons);
    connect(CommandOK, &QPushButton::clicked, this, &frmWAV_Export::CommandOK_Click);
    connect(Cancel, &QPushButton::clicked, this, &frmWAV_Export::Cancel_Click);
    CommandOK->setDefault(true);
}

void frmWAV_Export::Form_Load() {
    Option44100->setChecked(true);
    OptionStereo->setChecked(true);
    Option16bits->setChecked(true);
    fillFormats(0);
    sharedState().WavExportCdFormat = FlagClear;
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    centreOnScreen(*this);
}

void frmWAV_Export::CommandOK_Click() {
    // Closing the program during the run deletes no window before this handler has returned.
    const Forms::DeletionHold hold(forms());
    SharedState& s = sharedState();
    s.LastExportFormat = QStringLiteral("WAV");
    const EncoderChoice choice = encoderChoice();
    ActiveSoundEditor& engine = forms().frmMain().ActiveSoundEditor1();
    const ExportShape shape = applyEncoderSettings(engine.encoderSettings(), choice);
    hide();
    engine.SetEngineOption(1);
    // The flag tells the CD writer hand-off what the dialog chose, whatever the format.
    s.WavExportCdFormat = cdFormatSelected() ? FlagSet : FlagClear;
    FileListBox& files = *forms().frmTrackListing().File1;
    if (s.MergeMode != FlagSet)
        files.setPath(s.TargetFolder);
    const auto run = runCheckedTracks(extensionForFormat(choice.formatCode), shape, false);
    if (!run)
        return; // the program is ending, or the user cancelled at the question
    if (frmStatus* popUp = forms().find<frmStatus>())
        forms().unload(popUp);
    reportRun(*run);
    forms().frmTrackListing().File1->Refresh();
}

void frmWAV_Export::Cancel_Click() {
    forms().unload(this);
}

void frmWAV_Export::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Cancel_Click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        CommandOK_Click();
        return;
    }
    ExportDialogBase::keyPressEvent(event);
}

} // namespace wavelot
