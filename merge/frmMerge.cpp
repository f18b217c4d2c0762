#include "frmMerge.h"

#include "ActiveSoundEditor.h"
#include "Shell.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmMain.h"
#include "frmTrackListing.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace wavelot {

frmMerge::frmMerge() {
    setObjectName(QStringLiteral("frmMerge"));
    setWindowTitle(QStringLiteral("Merge Audio Files..."));
    // A fixed border and no close box: the dialog is left through "Cancel" or "Merge".
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    Frame1 = new QGroupBox(QStringLiteral("List of files to merge:  "), this);
    auto* inside = new QVBoxLayout(Frame1);
    List1 = new QListWidget(Frame1);
    List1->setObjectName(QStringLiteral("List1"));
    inside->addWidget(List1, 1);
    auto* buttons = new QHBoxLayout;
    // Picture buttons: the picture above the caption.
    auto pictureButton = [&](const char* caption, QStyle::StandardPixmap picture,
                             void (frmMerge::*handler)()) {
        auto* b = new QToolButton(Frame1);
        b->setText(QString::fromUtf8(caption));
        b->setIcon(style()->standardIcon(picture));
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setMinimumWidth(84);
        connect(b, &QToolButton::clicked, this, handler);
        buttons->addWidget(b);
        return b;
    };
    CommandAddSong1 =
        pictureButton("Add File", QStyle::SP_FileIcon, &frmMerge::CommandAddSong1_Click);
    CommandRemove1 =
        pictureButton("Remove File", QStyle::SP_TrashIcon, &frmMerge::CommandRemove1_Click);
    buttons->addStretch(1);
    Button1 = pictureButton("Cancel", QStyle::SP_DialogCancelButton, &frmMerge::Button1_Click);
    CommandStart =
        pictureButton("Merge", QStyle::SP_MediaSeekForward, &frmMerge::CommandStart_Click);
    inside->addLayout(buttons);
    layout->addWidget(Frame1);
    // However the list changes (the user, or the completion emptying it), "Merge" follows.
    QAbstractItemModel* entries = List1->model();
    connect(entries, &QAbstractItemModel::rowsInserted, this, &frmMerge::updateMergeButton);
    connect(entries, &QAbstractItemModel::rowsRemoved, this, &frmMerge::updateMergeButton);
    connect(entries, &QAbstractItemModel::modelReset, this, &frmMerge::updateMergeButton);
    updateMergeButton();
    setFixedSize(520, 340);
    centreOnScreen(*this);
}

frmMerge::~frmMerge() {
    // The list's model says it was reset while the list goes away; the dialog is gone by then.
    List1->model()->disconnect(this);
}

void frmMerge::updateMergeButton() {
    CommandStart->setEnabled(List1->count() > 0);
}

void frmMerge::CommandAddSong1_Click() {
    const QString path = shell().chooseOpenFile(QStringLiteral("Choose a sound file to add"),
                                                QString(), SoundFileFilter());
    if (path.isEmpty())
        return;
    List1->addItem(path);
}

void frmMerge::CommandRemove1_Click() {
    QListWidgetItem* chosen = List1->currentItem();
    if (!chosen || !chosen->isSelected())
        return;
    delete List1->takeItem(List1->row(chosen));
}

void frmMerge::Button1_Click() {
    forms().unload(this);
}

void frmMerge::CommandStart_Click() {
    if (List1->count() == 0)
        return;
    SharedState& s = sharedState();
    ActiveSoundEditor& engine = forms().frmMain().ActiveSoundEditor1();
    hide();
    s.SplitLineCount = 0;
    forms().frmTrackListing().trackTable().clear();
    engine.waveformView().RemoveLine(-1);
    engine.SetEngineOption(1);
    for (int i = 0; i < List1->count(); ++i) {
        engine.AddMergeFile(List1->item(i)->text(), 0, -1, 100.0);
        ++s.SplitLineCount;
    }
    engine.StartMerge();
    engine.waveformView().RefreshWaveform();
}

} // namespace wavelot
