/*
 * Collects sound files in a list and hands them, top to bottom, to the editor window's engine to
 * be joined into one recording. The buttons work on the list alone, and the signals of its model
 * decide whether "Merge" can be pressed. Starting a merge hides the dialog but keeps it loaded,
 * because the engine's completion handler still needs it: after a failure it shows the dialog
 * again with its entries, after a success it reads the check box and empties the list. Cancelling
 * announces itself first and then unloads the dialog.
 */
#include "frmMerge.h"

#include "ActiveSoundEditor.h"
#include "Shell.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmMain.h"
#include "frmTrackListing.h"

#include <QCheckBox>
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
    // The order of the list is the order of the join: entries can be dragged into place.
    List1->setDragDropMode(QAbstractItemView::InternalMove);
    List1->setDefaultDropAction(Qt::MoveAction);
    List1->setToolTip(QStringLiteral("The files are joined in this order; drag an entry, or use "
                                     "Move Up and Move Down, to change it"));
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
    // Each call also appends its button to the row, so the order of these calls is the order on
    // screen.
    CommandAddSong1 =
        pictureButton("&Add File", QStyle::SP_FileIcon, &frmMerge::CommandAddSong1_Click);
    CommandRemove1 =
        pictureButton("&Remove File", QStyle::SP_TrashIcon, &frmMerge::CommandRemove1_Click);
    CommandUp = pictureButton("Move &Up", QStyle::SP_ArrowUp, &frmMerge::CommandUp_Click);
    CommandDown = pictureButton("Move Do&wn", QStyle::SP_ArrowDown, &frmMerge::CommandDown_Click);
    buttons->addStretch(1);
    Button1 = pictureButton("&Cancel", QStyle::SP_DialogCancelButton, &frmMerge::Button1_Click);
    CommandStart =
        pictureButton("&Merge", QStyle::SP_MediaSeekForward, &frmMerge::CommandStart_Click);
    inside->addLayout(buttons);
    CheckFindTracks =
        new QCheckBox(QStringLiteral("&Find the tracks of the merged recording"), Frame1);
    CheckFindTracks->setObjectName(QStringLiteral("CheckFindTracks"));
    inside->addWidget(CheckFindTracks);
    layout->addWidget(Frame1);
    // However the list changes (the user, or the completion emptying it), "Merge" follows.
    QAbstractItemModel* entries = List1->model();
    // Connected once CommandStart exists, because updateMergeButton uses that pointer.
    connect(entries, &QAbstractItemModel::rowsInserted, this, &frmMerge::updateMergeButton);
    connect(entries, &QAbstractItemModel::rowsRemoved, this, &frmMerge::updateMergeButton);
    connect(entries, &QAbstractItemModel::modelReset, this, &frmMerge::updateMergeButton);
    // An empty list has sent no signal yet, so the first state of "Merge" has to be set by hand.
    updateMergeButton();
    setFixedSize(600, 380);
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
    // An empty path adds nothing. A file that is already listed is added once more and is then
    // joined twice.
    if (path.isEmpty())
        return;
    List1->addItem(path);
}

void frmMerge::CommandRemove1_Click() {
    QListWidgetItem* chosen = List1->currentItem();
    // The current item can be unselected, for example after a Ctrl+click on it, so both are asked
    // before anything is removed.
    if (!chosen || !chosen->isSelected())
        return;
    // takeItem gives the item to the caller, who has to delete it. Taking it out also sends
    // rowsRemoved, which disables "Merge" when the last entry goes.
    delete List1->takeItem(List1->row(chosen));
}

void frmMerge::CommandUp_Click() {
    moveChosen(-1);
}

void frmMerge::CommandDown_Click() {
    moveChosen(+1);
}

void frmMerge::moveChosen(int by) {
    QListWidgetItem* chosen = List1->currentItem();
    if (!chosen || !chosen->isSelected())
        return;
    const int from = List1->row(chosen);
    const int to = from + by;
    // The first entry cannot go up nor the last one down; such a press leaves the list untouched.
    if (to < 0 || to >= List1->count())
        return;
    // The entry is taken out before it is put back, so `to` counts in the shortened list. With A,
    // B, C and B moved down, from is 1 and to is 2: A, C remain and B goes in at 2, giving A, C,
    // B.
    List1->insertItem(to, List1->takeItem(from));
    // Taking the entry out lost its selection; choosing it again lets repeated presses carry the
    // same entry along.
    List1->setCurrentRow(to);
}

void frmMerge::Button1_Click() {
    // Sent while the dialog is still loaded: the main window's handler, if one is connected, gives
    // back the state it took before opening the dialog.
    emit cancelled();
    forms().unload(this);
}

void frmMerge::CommandStart_Click() {
    if (List1->count() == 0)
        return;
    SharedState& s = sharedState();
    ActiveSoundEditor& engine = forms().frmMain().ActiveSoundEditor1();
    // Hidden before the merge starts, so that a failure reported by the engine can show the dialog
    // again without this line undoing it.
    hide();
    s.SplitLineCount = 0;
    forms().frmTrackListing().trackTable().clear();
    engine.waveformView().RemoveLine(-1);
    engine.SetEngineOption(1);
    // All files are queued before StartMerge. SplitLineCount was set to 0 above and grows with
    // each one, so three files leave it at 3.
    for (int i = 0; i < List1->count(); ++i) {
        engine.AddMergeFile(List1->item(i)->text(), 0, -1, 100.0);
        ++s.SplitLineCount;
    }
    engine.StartMerge();
    engine.waveformView().RefreshWaveform();
}

} // namespace wavelot
