/*
 * Builds the main window around the track table and turns its buttons, menu entries, shortcuts and
 * file drops into calls on the other windows and the sound engine. Recordings from drops, "Recent
 * Files" and openRecording run through mnuOpen_Click, which asks about re-loading, applies the
 * options, resets the shared state and then loads. Split positions travel as text from txtInput
 * through the heap sort into Combo1, and refresh_lines rebuilds the table from that list.
 * m_commandsEnabled blocks changes while an export runs, and m_closing keeps the unload from
 * starting twice. Form_Initialize has to follow construction, because it reaches into other
 * windows.
 */
#include "frmTrackListing.h"

#include "ActiveSoundEditor.h"
#include "ButtonRow.h"
#include "CdHandOff.h"
#include "ConfigValues.h"
#include "CueCommands.h"
#include "FileListBox.h"
#include "RememberedPlaces.h"
#include "Shell.h"
#include "TitleEditing.h"
#include "TrackTable.h"
#include "TrackTableBuilder.h"
#include "WavelotApp.h"
#include "clsHeapSort.h"
#include "frmMP3_Export.h"
#include "frmMain.h"
#include "frmOptions.h"
#include "frmPlayer.h"
#include "frmRecord.h"
#include "frmTracks.h"
#include "frnAbout.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace wavelot {

namespace {
const QString MessageTitle = QStringLiteral("Wavelot");
const QString MakerPage = QStringLiteral("https://wavelot.invalid/");

/// Keeps the time columns of the table as wide as their captions and values need while the
/// titles keep a useful width beside them; on a narrow window (a large scale factor) they give
/// up their caption's width, down to their values', before the titles give up theirs. Measured
/// from the captions and a time text, never row by row, so a long table costs nothing.
class TimeColumnsFit : public QObject {
public:
    // The view is passed on as the QObject parent, so it owns this filter and m_view stays valid
    // for the filter's whole life.
    TimeColumnsFit(QTreeView& view, const TrackTable& table) : QObject(&view), m_view(view) {
        const QFontMetrics values = view.fontMetrics();
        const QFontMetrics captions = view.header()->fontMetrics();
        const int value = values.horizontalAdvance(QStringLiteral("00:00:00:00")) + 12;
        // Starts at 1 because column 0 holds the titles, which stretch; entry i of both vectors
        // therefore belongs to header section i + 1.
        for (int c = 1; c < table.columnCount(); ++c) {
            const QString caption = table.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            // Taking the larger of the two keeps each wide value at or above its narrow one. fit
            // relies on this, since std::clamp needs an upper bound that is not below the lower
            // one.
            m_wide.push_back(std::max(captions.horizontalAdvance(caption) + 24, value));
            m_narrow.push_back(value);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            fit(m_view.viewport()->width());
        // The resize is only watched: the base class returns false, so the viewport still handles
        // the event itself.
        return QObject::eventFilter(watched, event);
    }

private:
    // Shares the viewport width between titles and time columns. Say two columns are 120 and 100
    // wide with captions and 80 each without, and the titles need 84. At width 260 the spare room
    // is 260 - 84 - 160 = 16 of a possible 60, so the columns get 80 + 40 * 16 / 60 = 90 and 80 +
    // 20 * 16 / 60 = 85.
    void fit(int width) {
        // The titles claim a quarter of the width, but at least twelve average characters, so a
        // narrow window does not squeeze them away entirely.
        const int titles = std::max(width / 4, m_view.fontMetrics().averageCharWidth() * 12);
        int wide = 0, narrow = 0;
        for (size_t i = 0; i < m_wide.size(); ++i) {
            wide += m_wide[i];
            narrow += m_narrow[i];
        }
        // How much of their caption's width each column gives up, in proportion.
        const int room = std::clamp(width - titles - narrow, 0, wide - narrow);
        for (size_t i = 0; i < m_wide.size(); ++i) {
            const int extra = m_wide[i] - m_narrow[i];
            // When wide equals narrow there is nothing to share out, and the test avoids a
            // division by zero. Integer division rounds down, so the columns together never take
            // more than the room allows.
            const int w = m_narrow[i] + (wide == narrow ? 0 : extra * room / (wide - narrow));
            m_view.header()->resizeSection(int(i) + 1, w);
        }
    }

    QTreeView& m_view;
    std::vector<int> m_wide;
    std::vector<int> m_narrow;
};

/// The one local file a drag carries, or empty when it carries anything else.
QString droppedFile(const QMimeData* data) {
    // Several files at once count as none, because only one recording can be opened by a drop.
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    // isFile is false for folders and for paths that do not exist, so both come back as an empty
    // string.
    return QFileInfo(path).isFile() ? path : QString();
}
} // namespace

// The table model is created first, with the window as its parent, since the view, the column fit
// and the title editing set up below all refer to it.
frmTrackListing::frmTrackListing() : m_table(new TrackTable(this)) {
    setObjectName(QStringLiteral("frmTrackListing"));
    setWindowTitle(QStringLiteral("Wavelot v2.7"));
    resize(900, 560);

    auto* layout = new QVBoxLayout(this);
    auto* buttons = new ButtonRow(this);
    // Creates a button, ties its click to a member function and appends it to the row, so the
    // order of the calls below is the order on screen.
    auto button = [&](const char* caption, void (frmTrackListing::*handler)()) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addButton(b);
        return b;
    };
    // Each caption's underlined letter is its Alt key.
    Button9 = button("&File", &frmTrackListing::Button9_Click);
    Button3 = button("&Edit Visually", &frmTrackListing::Button3_Click);
    Button8 = button("&Paste Titles", &frmTrackListing::Button8_Click);
    Button10 = button("S&top Play", &frmTrackListing::Button10_Click);
    Button4 = button("&WAV Save", &frmTrackListing::Button4_Click);
    Button2 = button("&MP3 Save", &frmTrackListing::Button2_Click);
    Button1 = button("&Config", &frmTrackListing::Button1_Click);
    Button7 = button("CD W&riters", &frmTrackListing::Button7_Click);
    Button6 = button("&About", &frmTrackListing::Button6_Click);
    Button3->setToolTip(QStringLiteral("Edit the split lines on the waveform (Ctrl+E)"));
    Button4->setToolTip(QStringLiteral("Save the ticked tracks as WAV files (Ctrl+S)"));
    Button2->setToolTip(QStringLiteral("Save the ticked tracks as MP3 files (Ctrl+Shift+S)"));
    Button6->setToolTip(QStringLiteral("About Wavelot (F1)"));
    // Hidden, called by code only; kept out of the button row so it takes no room there.
    Button5 = new QPushButton(QStringLiteral("Preview Sel"), this);
    connect(Button5, &QPushButton::clicked, this, &frmTrackListing::Button5_Click);
    Button5->hide();
    layout->addWidget(buttons);

    ListView = new QTreeView(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setRootIsDecorated(false);
    ListView->setUniformRowHeights(true);
    ListView->setAlternatingRowColors(true);
    ListView->setModel(m_table);
    // This call sets the mode of every section, so it has to come before the stretch of section 0
    // below, which it would otherwise overwrite. The sections exist only once the model is set.
    ListView->header()->setSectionResizeMode(QHeaderView::Interactive);
    ListView->header()->resizeSection(0, 220);
    // The titles take whatever width the time columns leave.
    ListView->header()->setStretchLastSection(false);
    ListView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The filter sits on the viewport, not on the view, because the viewport's width is what the
    // columns really share, without frame or scroll bar.
    ListView->viewport()->installEventFilter(new TimeColumnsFit(*ListView, *m_table));
    connect(ListView, &QTreeView::doubleClicked, this, &frmTrackListing::ListView_DblClick);
    enableTitleEditing(*ListView, *m_table);
    layout->addWidget(ListView, 1);

    // The banner below the table: two links and a picture to the maker's pages.
    auto* banner = new QHBoxLayout;
    auto link = [&](const QString& text) {
        auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(MakerPage, text), this);
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        // QLabel emits linkActivated only as long as it is not told to open links itself, so the
        // page goes through the shell like other requests to the desktop.
        connect(l, &QLabel::linkActivated, this,
                [](const QString& url) { shell().openWebPage(url); });
        return l;
    };
    bannerLink1 = link(QStringLiteral("Wavelot home page"));
    bannerLink2 = link(QStringLiteral("More tools for your records and tapes"));
    bannerPicture = new QLabel(this);
    bannerPicture->setPixmap(wavelotLogo(QSize(180, 36)));
    banner->addWidget(bannerLink1);
    banner->addStretch(1);
    banner->addWidget(bannerPicture);
    banner->addStretch(1);
    banner->addWidget(bannerLink2);
    layout->addLayout(banner);
    // Wide enough for all buttons in one row; a window made narrower all the same (by a window
    // system that does not keep this minimum) wraps them onto more rows.
    const QMargins margins = layout->contentsMargins();
    // The button row can wrap, so its own minimum may be narrower than one row; the one-row width
    // plus the layout's side margins is therefore worked out separately and the larger value wins.
    setMinimumWidth(std::max(layout->minimumSize().width(),
                             buttons->oneRowWidth() + margins.left() + margins.right()));

    // The usual keys of a desktop program; the menu's actions are also the window's, so that
    // their keys work while the menu is closed (and not while an export run greys them).
    auto withKey = [this](QAction* action, const QKeySequence& key) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    mnuFile = new QMenu(this);
    withKey(mnuFile->addAction(
                QStringLiteral("&Open File, Analyze via Silence between Tracks, then List"), this,
                &frmTrackListing::mnuOpen_Click),
            QKeySequence::Open);
    mnuFile->addAction(QStringLiteral("Open File, Analyze via &Equal Duration Tracks, then List"),
                       this, &frmTrackListing::mnuSplitSize_Click);
    withKey(mnuFile->addAction(
                QStringLiteral("Open File, Find a &Given Number of Tracks, then List"), this,
                [] {
                    frmTracks& dialog = forms().frmTracks();
                    dialog.setPurpose(frmTracks::Purpose::GivenCount);
                    dialog.show();
                    dialog.raise();
                }),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    mnuFile->addAction(QStringLiteral("Open File, Find the Tracks by T&hemselves, then List"), this,
                       [] { forms().frmTracks().startAutomaticListing(); });
    mnuFile->addAction(QStringLiteral("Open C&ue Sheet, then List"), this,
                       [] { openCueSheetThenList(); });
    mnuFile->addAction(QStringLiteral("Record a &Side..."), this,
                       [] { forms().frmRecord().showWindow(); });
    mnuFile->addAction(QStringLiteral("Open/ Select Tracks to &Merge"), this,
                       &frmTrackListing::mnuMergeFiles_Click);
    mnuRecentFiles = mnuFile->addMenu(QStringLiteral("&Recent Files"));
    mnuRecentFiles->setObjectName(QStringLiteral("mnuRecentFiles"));
    // The list is rebuilt each time the File menu is about to open, so it needs no update when a
    // recording is added in between.
    connect(mnuFile, &QMenu::aboutToShow, this, &frmTrackListing::refreshRecentFiles);
    mnuFile->addSeparator();
    mnuFile->addAction(QStringLiteral("&Play/ Preview Tracks"), this,
                       &frmTrackListing::mnuPreview_Click);
    withKey(mnuFile->addAction(QStringLiteral("Save Tracks as MP&3"), this,
                               &frmTrackListing::mnuSaveMP3Tracks_Click),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    withKey(mnuFile->addAction(QStringLiteral("Save Tracks as &WAV"), this,
                               &frmTrackListing::mnuSaveWAVTracks_Click),
            QKeySequence::Save);
    mnuFile->addAction(QStringLiteral("Save Split Points as &Cue Sheet"), this,
                       [] { saveSplitPointsAsCueSheet(); });
    mnuFile->addSeparator();
    // Kept in a member so that setCommandsEnabled can leave this one entry live.
    m_exitAction =
        withKey(mnuFile->addAction(QStringLiteral("E&xit"), this, &frmTrackListing::mnuExit_Click),
                QKeySequence(Qt::CTRL | Qt::Key_Q));
    // "Edit Visually" and "About" are buttons only.
    auto* editKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    // A shortcut does not pass through the button, so the button's enabled state is checked here;
    // without it Ctrl+E would open the editor during an export.
    connect(editKey, &QShortcut::activated, this, [this] {
        if (Button3->isEnabled())
            Button3_Click();
    });
    auto* aboutKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // Needs no such check, because "About" stays available during an export.
    connect(aboutKey, &QShortcut::activated, this, &frmTrackListing::Button6_Click);
    setAcceptDrops(true);

    mnuCDWriters = new QMenu(this);
    mnuCDWriters->addAction(QStringLiteral("CD &Audio Writer"), this,
                            &frmTrackListing::mnuAudioWriter_Click);
    mnuCDWriters->addAction(QStringLiteral("CD &Data/ MP3 Writer"), this,
                            &frmTrackListing::mnuDataWriter_Click);

    mnuEdit = new QMenu(this);
    mnuEdit->addAction(QStringLiteral("Paste Track Name Collection"), this,
                       &frmTrackListing::mnuPasteTrackNames_Click);
    mnuEdit->addAction(QStringLiteral("Edit Track Name Collection"), this,
                       &frmTrackListing::mnuEditNames_Click);

    // Hidden state holders.
    txtInput = new QLineEdit(this);
    // A commit of thousands of lines writes more than a line edit's usual 32767 characters.
    txtInput->setMaxLength(std::numeric_limits<int>::max());
    Combo1 = new QComboBox(this);
    Command1 = new QPushButton(QStringLiteral("Sort it!"), this);
    connect(Command1, &QPushButton::clicked, this, &frmTrackListing::Command1_Click);
    Combo2 = new QComboBox(this);
    File1 = new FileListBox(this);
    // These widgets are children of the window but in no layout, so they would show up at its top
    // left corner if they were not hidden.
    for (QWidget* w : {static_cast<QWidget*>(txtInput), static_cast<QWidget*>(Combo1),
                       static_cast<QWidget*>(Command1), static_cast<QWidget*>(Combo2),
                       static_cast<QWidget*>(File1)})
        w->hide();

    // The CD writers start 3 s after the list is written, not earlier.
    Timer3 = new QTimer(this);
    // Only the interval is set here; neither timer runs until it is started.
    Timer3->setInterval(3000);
    Timer3->setTimerType(Qt::PreciseTimer);
    connect(Timer3, &QTimer::timeout, this, &frmTrackListing::Timer3_Timer);
    Timer4 = new QTimer(this);
    Timer4->setInterval(3000);
    Timer4->setTimerType(Qt::PreciseTimer);
    connect(Timer4, &QTimer::timeout, this, &frmTrackListing::Timer4_Timer);
}

// Defined here, where clsHeapSort is a complete type. The header only forward-declares it, and the
// unique_ptr needs the full class to delete its object.
frmTrackListing::~frmTrackListing() = default;

void frmTrackListing::afterCreation() {
    Form_Initialize();
}

void frmTrackListing::Form_Initialize() {
    // Every step runs even when one before it failed; settings that cannot be read count as
    // missing.
    forms().frmMain();
    const QString sr = readConfigIgnoringErrors(QStringLiteral("SR"));
    if (!sr.isEmpty())
        forms().frmOptions().setThresholdText(sr);
    const QString st = readConfigIgnoringErrors(QStringLiteral("ST"));
    if (!st.isEmpty())
        forms().frmOptions().selectLength(st);
    // Passed on even when empty, unlike the two settings above, so applyStoredAutoZoom has to cope
    // with a missing value.
    forms().frmMain().applyStoredAutoZoom(readConfigIgnoringErrors(QStringLiteral("VR")));
    // A recording that loaded goes first in "Recent Files"; merged sounds are no recording.
    connect(&forms().frmMain().ActiveSoundEditor1(), &ActiveSoundEditor::LoadingDone, this,
            [](int success) {
                const SharedState& s = sharedState();
                if (success != 0 && s.MergeMode != FlagSet)
                    addRecentFile(s.SoundFilePath);
            });
}

// Opens a known path through the normal open command. The path is left with the shell as the
// answer to the file choice, so re-load question, options and reset run just as for the menu
// entry. An empty path, or a call during an export, does nothing.
void frmTrackListing::openRecording(const QString& path) {
    if (path.isEmpty() || !m_commandsEnabled)
        return;
    // Has to be set before mnuOpen_Click runs, and cleared after it. A path left behind after a
    // declined question would answer the next file choice the user makes.
    shell().setPendingSoundFile(path);
    mnuOpen_Click();
    // Answered by the open, or left unasked when the user kept the loaded side.
    shell().setPendingSoundFile(QString());
}

void frmTrackListing::refreshRecentFiles() {
    mnuRecentFiles->clear();
    const QStringList files = recentFiles();
    for (int i = 0; i < files.size(); ++i) {
        // "&1" ... "&9", "1&0": the number is the key; a "&" of the name is no mnemonic.
        const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
        // Only the name gets its "&" doubled; the one in the number must stay single to act as the
        // key. The first file "Rock & Roll.wav" becomes "&1 Rock && Roll.wav".
        QString name = QFileInfo(files[i]).fileName();
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* a = mnuRecentFiles->addAction(number + QLatin1Char(' ') + name);
        a->setToolTip(files[i]);
        a->setData(files[i]);
        // The path is captured by value, because the list it comes from is gone when the entry is
        // clicked.
        connect(a, &QAction::triggered, this, [this, path = files[i]] { openRecording(path); });
    }
    // This runs on every opening of the File menu, also during an export, so it has to repeat the
    // command check; otherwise it would give back the entry that setCommandsEnabled had greyed. It
    // also greys the entry again when the list is empty.
    mnuRecentFiles->menuAction()->setEnabled(m_commandsEnabled && !files.isEmpty());
}

// Accepting here is what makes Qt deliver the drop later; anything but a single local file is left
// unaccepted.
void frmTrackListing::dragEnterEvent(QDragEnterEvent* event) {
    if (m_commandsEnabled && !droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void frmTrackListing::dropEvent(QDropEvent* event) {
    const QString path = droppedFile(event->mimeData());
    // Checked again at the drop, since an export may have begun after the drag entered the window.
    if (!m_commandsEnabled || path.isEmpty())
        return;
    event->acceptProposedAction();
    // The question and the load run after the drop has ended, so that the dragging program is
    // not kept waiting on the re-load question.
    QTimer::singleShot(0, this, [this, path] { openRecording(path); });
}

bool frmTrackListing::confirmReload() {
    // Taken before the question and before any reset, also when the table is empty, so that a
    // cancelled file choice can be undone in each case.
    m_stateBeforeOpen = sharedState();
    if (m_table->count() == 0)
        return true;
    return shell().askYesNo(QStringLiteral("A file is allready loaded and listed.\n"
                                           "Want to re-load with new file?  "),
                            QStringLiteral("Conformation..."));
}

// Copies field by field, not the whole struct, so that values outside this list survive a cancel.
// A field that the open or merge commands newly start to change before the file is chosen must be
// added here too.
void frmTrackListing::restoreStateBeforeOpen(const SharedState& before) {
    SharedState& s = sharedState();
    s.SoundFilePath = before.SoundFilePath;
    s.SilencePortionCount = before.SilencePortionCount;
    s.TargetFolder = before.TargetFolder;
    s.TrackNamesPasted = before.TrackNamesPasted;
    s.TrackBaseName = before.TrackBaseName;
    s.EqualTrackCount = before.EqualTrackCount;
    s.RecordingLengthMs = before.RecordingLengthMs;
    s.EqualTrackLengthMs = before.EqualTrackLengthMs;
    s.ExportStartMs = before.ExportStartMs;
    s.ExportEndMs = before.ExportEndMs;
    s.CurrentTrackLengthMs = before.CurrentTrackLengthMs;
    s.EqualSplitMode = before.EqualSplitMode;
    s.MergeMode = before.MergeMode;
    s.PlayerActive = before.PlayerActive;
}

bool frmTrackListing::applyOptionsForLoad() {
    forms().frmMain();
    frmOptions& options = forms().frmOptions();
    // Comes before the OK call, so that the click already works with this storage choice.
    options.chooseTemporaryFileStorage();
    return options.CommandOK_Click();
}

void frmTrackListing::Button9_Click() {
    // The point (0, height) is the button's lower left corner, so the menu drops down beneath it.
    // popup returns at once and does not wait for a choice.
    mnuFile->popup(Button9->mapToGlobal(QPoint(0, Button9->height())));
}

void frmTrackListing::Button3_Click() {
    forms().frmMain().openEditor();
}
void frmTrackListing::Button10_Click() {
    forms().frmMain().ActiveSoundEditor1().StopPlayback();
}
void frmTrackListing::Button4_Click() {
    mnuSaveWAVTracks_Click();
}
void frmTrackListing::Button2_Click() {
    mnuSaveMP3Tracks_Click();
}

void frmTrackListing::Button1_Click() {
    frmOptions& options = forms().frmOptions();
    options.show();
    options.raise();
    options.activateWindow();
}

void frmTrackListing::Button7_Click() {
    mnuCDWriters->popup(Button7->mapToGlobal(QPoint(0, Button7->height())));
}

void frmTrackListing::Button6_Click() {
    frnAbout& about = forms().frnAbout();
    about.show();
    about.raise();
}

// Runs the open in a fixed order: question, options, reset, load. Each of the first two can end it
// with the listed tracks untouched.
void frmTrackListing::mnuOpen_Click() {
    if (!confirmReload())
        return;
    // Options the dialog refuses stop the open before anything is reset.
    if (!applyOptionsForLoad())
        return;
    // The reset happens before the user has chosen a file, which is why confirmReload keeps a copy
    // of the state beforehand.
    sharedState().startOverReset(false);
    forms().frmMain().mnuFileLoad_Click();
}

// Only prepares and shows the dialog. The purpose is set on each call because "Find a Given Number
// of Tracks" uses the same dialog with another one.
void frmTrackListing::mnuSplitSize_Click() {
    frmTracks& dialog = forms().frmTracks();
    dialog.setPurpose(frmTracks::Purpose::EqualTracks);
    dialog.show();
    dialog.raise();
}

namespace {
const QString NoTracksToPreview =
    QStringLiteral("ERROR: There are no listed tracks listed to preview. ");
}

void frmTrackListing::mnuPreview_Click() {
    if (m_table->count() == 0) {
        shell().showMessage(NoTracksToPreview, MessageTitle);
        return;
    }
    frmPlayer& player = forms().frmPlayer();
    // The list is refreshed before the window shows, so it does not appear with the tracks of an
    // earlier listing.
    player.refresh_list();
    player.showOverOwner();
}

// Turns the model's row, counted from 0, into the table's count from 1: the third line has row() 2
// and gives 3. That leaves 0 free to mean no selection, and callers must test for it before they
// use the number.
int frmTrackListing::selectedRow() const {
    const QModelIndexList rows = ListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void frmTrackListing::Button5_Click() {
    if (m_table->count() == 0) {
        shell().showMessage(NoTracksToPreview, MessageTitle);
        return;
    }
    const int row = selectedRow();
    if (row == 0) {
        // No row to preview: only what plays stops.
        forms().frmMain().ActiveSoundEditor1().StopPlayback();
        return;
    }
    frmPlayer& player = forms().frmPlayer();
    player.refresh_list();
    player.showOverOwner();
    // The player's list counts from 0, so table row 3 is entry 2. The list must be refreshed
    // before this, and the two calls after it depend on the entry chosen here: the first takes it
    // over, the second starts the playing.
    player.List1->setCurrentIndex(row - 1);
    player.List1_Click();
    player.Button1_Click();
}

// Stops with a message when nothing is listed, so the export in frmMain is never started from here
// on an empty table. The button and the menu entry both come through this method.
void frmTrackListing::mnuSaveMP3Tracks_Click() {
    if (m_table->count() == 0) {
        shell().showMessage(QStringLiteral("ERROR: There are no listed tracks  to save. "),
                            MessageTitle);
        return;
    }
    forms().frmMain().Command3_Click();
}

void frmTrackListing::mnuSaveWAVTracks_Click() {
    if (m_table->count() == 0) {
        shell().showMessage(QStringLiteral("ERROR: There are no listed tracks  to save. "),
                            MessageTitle);
        return;
    }
    forms().frmMain().Command2_Click();
}

void frmTrackListing::mnuExit_Click() {
    // A running export stops at once, leaving no partial file.
    forms().frmMain().ActiveSoundEditor1().CancelExport();
    forms().frmMain().ActiveSoundEditor1().ClearSound();
    // find gives null when the export window is not loaded, so quitting does not create one just
    // to close it.
    if (frmMP3_Export* mp3 = forms().find<frmMP3_Export>())
        forms().unload(mp3);
    forms().unloadallforms();
}

void frmTrackListing::ListView_DblClick() {
    ActiveSoundEditor& engine = forms().frmMain().ActiveSoundEditor1();
    // Comes before the row check, so a double click silences the current playback even when no row
    // is selected.
    engine.StopPlayback();
    const int row = selectedRow();
    if (row == 0)
        return;
    const TrackRow& track = m_table->row(row);
    int32_t start = track.number(TrackRow::StartMs);
    // Only a start of exactly 0 is moved, to 150 ms; a track that starts at 100 ms plays from 100.
    if (start == 0)
        start = 150;
    engine.PlayRange(start, track.number(TrackRow::EndMs));
}

// Takes the split positions from text to table: txtInput is parsed and sorted, the result replaces
// the entries of Combo1, and refresh_lines reads them back from there. In merge mode it does
// nothing, so list and table stay as they are.
void frmTrackListing::Command1_Click() {
    if (sharedState().MergeMode == FlagSet)
        return;
    // Created at the first sort and kept, so later sorts reuse the same object.
    if (!m_heapSort)
        m_heapSort = std::make_unique<clsHeapSort>();
    const std::vector<int32_t> sorted = sortSplitPositions(txtInput->text(), *m_heapSort);
    Combo1->clear();
    Combo1->addItems(toPositionList(sorted));
    if (Combo1->count() > 0)
        Combo1->setCurrentIndex(0);
    refresh_lines();
}

// Works from Combo1 and not from txtInput, so a caller must have filled the combo first. An empty
// combo passes on an empty list of positions.
void frmTrackListing::refresh_lines() {
    QStringList entries;
    for (int i = 0; i < Combo1->count(); ++i)
        entries << Combo1->itemText(i);
    rebuildFromPositions(fromPositionList(entries), sharedState(), *m_table,
                         forms().frmMain().ActiveSoundEditor1());
}

// The flag is stored besides greying the controls, because drops, openRecording and the "Recent
// Files" list have no control of their own to grey and ask the flag instead.
void frmTrackListing::setCommandsEnabled(bool enabled) {
    m_commandsEnabled = enabled;
    // "File" stays live for its "Exit"; "Stop Play" and "About" change nothing of the work.
    for (QPushButton* b : {Button3, Button8, Button4, Button2, Button1, Button7, Button5})
        b->setEnabled(enabled);
    ListView->setEnabled(enabled);
    // Greying an action also switches off its shortcut, so Ctrl+O or Ctrl+S cannot slip past a
    // closed menu.
    for (QMenu* menu : {mnuFile, mnuCDWriters, mnuEdit})
        for (QAction* a : menu->actions())
            if (a != m_exitAction)
                a->setEnabled(enabled);
}

void frmTrackListing::keyPressEvent(QKeyEvent* event) {
    // Escape ends here and is not passed on; other keys go to the base class.
    if (event->key() == Qt::Key_Escape) {
        forms().frmMain().requestStop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmTrackListing::closeEvent(QCloseEvent* event) {
    event->accept();
    // Form_Unload sets m_closing first, so a close event that arrives while the forms are being
    // unloaded does not start a second unload.
    if (!m_closing)
        forms().unload(this);
}

void frmTrackListing::Form_Unload() {
    // Every step is attempted; none reports a failure.
    m_closing = true;
    removeCdList();
    // Asked first so that ending the program does not have to bring up frmMain only to clear its
    // sound.
    if (forms().isLoaded<frmMain>()) {
        forms().frmMain().ActiveSoundEditor1().CancelExport();
        forms().frmMain().ActiveSoundEditor1().ClearSound();
    }
    if (frmMP3_Export* mp3 = forms().find<frmMP3_Export>())
        forms().unload(mp3);
    forms().unloadallforms();
}

} // namespace wavelot
