/*
 * Builds the controls the export dialogs share, keeps them consistent with the chosen output
 * format, and runs the export of the checked tracks. The format rule enables, hides or checks
 * radio buttons, and encoderChoice reads them back as one value. runCheckedTracks plans the files,
 * asks about names already taken, measures loudness if ReplayGain is wanted, and hands plan and
 * hooks to runExportPlan. Its result can feed savedTracksOf and reportRun, and the saved tracks go
 * to writeRunListsOf. Window events run during a run, so the windows can vanish midway, and the
 * code checks for that before touching them.
 */
#include "ExportDialogBase.h"

#include "ActiveSoundEditor.h"
#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "ExportRunGuard.h"
#include "LoadedSound.h"
#include "Loudness.h"
#include "Shell.h"
#include "TrackTable.h"
#include "TrackTagging.h"
#include "WavelotApp.h"
#include "frmACMCodecs.h"
#include "frmMain.h"
#include "frmStatus.h"
#include "frmTrackListing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <thread>

namespace wavelot {

QString exportFailedText(int error) {
    return QStringLiteral("Export failed with the following error code: ") + QString::number(error);
}

// The three outer groups become children of the dialog but are put in no layout here. The format
// list stays empty until fillFormats is called, and no radio button is checked yet, so the
// selected... methods answer with their fallbacks: 44100, stereo and 16 bits.
ExportDialogBase::ExportDialogBase() {
    SampleRateGroup = new QGroupBox(QStringLiteral("Sample Rate Settings: "), this);
    auto* groups = new QHBoxLayout(SampleRateGroup);
    // Each column gets its own group box as parent, because Qt makes radio buttons exclusive among
    // siblings: picking a rate must not uncheck the channel choice.
    auto column = [&](const char* caption, std::initializer_list<const char*> options) {
        auto* box = new QGroupBox(QString::fromUtf8(caption), SampleRateGroup);
        auto* layout = new QVBoxLayout(box);
        std::vector<QRadioButton*> made;
        for (const char* o : options) {
            auto* b = new QRadioButton(QString::fromUtf8(o), box);
            layout->addWidget(b);
            made.push_back(b);
        }
        layout->addStretch(1);
        groups->addWidget(box);
        return std::pair{box, made};
    };
    // The buttons come back in the order of the captions, so the indexes below must follow any
    // change to this list.
    auto [f, fo] = column("Frequencies: ", {"48000", "44100", "22050", "11025"});
    FrequencyGroup = f;
    Option48000 = fo[0];
    Option44100 = fo[1];
    Option22050 = fo[2];
    Option11025 = fo[3];
    auto [c, co] = column("Channels: ", {"Stereo", "Mono"});
    ChannelGroup = c;
    OptionStereo = co[0];
    OptionMono = co[1];
    auto [b, bo] = column("Bits per sample: ", {"8 bits", "16 bits", "32 bits"});
    BitsGroup = b;
    Option8bits = bo[0];
    Option16bits = bo[1];
    Option32Bits = bo[2];

    FormatGroup = new QGroupBox(QStringLiteral("Output format"), this);
    auto* formatLayout = new QVBoxLayout(FormatGroup);
    ComboFormats = new QComboBox(FormatGroup);
    formatLayout->addWidget(ComboFormats);
    // A change of format runs the rule; choosing "ACM codec" again opens the chooser again.
    connect(ComboFormats, &QComboBox::currentIndexChanged, this, [this] {
        // When the user picks another entry, Qt sends currentIndexChanged first and activated
        // after it. The flag tells the second handler that the rule has already run, so the ACM
        // chooser isn't opened twice for one pick.
        ComboFormats_Click();
        m_ruleJustRan = true;
        // A change made by code sends no activated signal, so the flag is cleared on the next turn
        // of the event loop. Otherwise it would swallow the user's next pick of the same entry.
        QTimer::singleShot(0, this, [this] { m_ruleJustRan = false; });
    });
    connect(ComboFormats, &QComboBox::activated, this, [this] {
        if (!m_ruleJustRan)
            ComboFormats_Click();
        m_ruleJustRan = false;
    });

    // One choice a line, so the group stands beside the clean-up in the dialogs.
    RunGroup = new QGroupBox(QStringLiteral("Tracks and lists: "), this);
    auto* run = new QVBoxLayout(RunGroup);
    auto* first = new QHBoxLayout;
    auto* firstLabel = new QLabel(QStringLiteral("First track:"), RunGroup);
    SpinFirstTrack = new QSpinBox(RunGroup);
    SpinFirstTrack->setRange(1, 999);
    SpinFirstTrack->setValue(1);
    firstLabel->setBuddy(SpinFirstTrack);
    CheckReplayGain = new QCheckBox(QStringLiteral("Write ReplayGain tags"), RunGroup);
    CheckCueOfFiles =
        new QCheckBox(QStringLiteral("Write a cue sheet of the saved files"), RunGroup);
    first->addWidget(firstLabel);
    first->addWidget(SpinFirstTrack);
    first->addStretch(1);
    run->addLayout(first);
    run->addWidget(CheckReplayGain);
    run->addWidget(CheckCueOfFiles);
    run->addStretch(1);
}

// The group must not have a layout yet, since the grid is installed as its layout. The group owns
// the widgets made here; the returned struct only points at them.
ExportDialogBase::TagFieldControls ExportDialogBase::makeTagFieldControls(QGroupBox& group) {
    auto* grid = new QGridLayout(&group);
    auto field = [&](int row, const char* label, int maxLength) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), &group), row, 0);
        auto* edit = new QLineEdit(&group);
        edit->setMaxLength(maxLength);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    TagFieldControls c{};
    c.grid = grid;
    c.artist = field(0, "Artist:", 250);
    c.album = field(1, "Album:", 250);
    c.year = field(2, "Year:", 4);
    c.year->setMaximumWidth(60);
    c.genre = field(3, "Genre:", 250);
    grid->addWidget(new QLabel(QStringLiteral("Embedded Picture:"), &group), 0, 2);
    c.add = new QPushButton(QStringLiteral("Add..."), &group);
    c.remove = new QPushButton(QStringLiteral("Remove..."), &group);
    grid->addWidget(c.add, 1, 2);
    grid->addWidget(c.remove, 2, 2);
    c.picture = new QLabel(&group);
    c.picture->setFixedSize(96, 96);
    c.picture->setFrameShape(QFrame::StyledPanel);
    // The picture is stretched to the fixed 96 by 96 square, whatever its own proportions.
    c.picture->setScaledContents(true);
    // Spans the four field rows, in the column to the right of the buttons.
    grid->addWidget(c.picture, 0, 3, 4, 1);
    return c;
}

// The bar separates the shown label from the patterns, which is not the form QFileDialog's own
// name filters take.
QString ExportDialogBase::pictureChooserFilter() {
    return QStringLiteral("Supported graphic formats (*.bmp;*.gif;*.jpg;*.jpeg;*.png)|"
                          "*.bmp;*.gif;*.jpg;*.jpeg;*.png");
}

QString ExportDialogBase::measuringText(int percent) {
    // The last percent sign has no digit after it, so arg leaves it alone: 37 gives "Measuring
    // loudness... 37%".
    return QStringLiteral("Measuring loudness... %1%").arg(percent);
}

// Overwrites whatever depth was checked. For a 24-bit source it checks Option32Bits, which reads
// "24 bits" under FLAC; selectedBits then returns 32, and applyEncoderSettings turns anything
// above 16 into FLAC's deeper setting. Without a sound it picks 16 bits.
void ExportDialogBase::chooseFlacBitsForSource() {
    const auto sound = forms().frmMain().ActiveSoundEditor1().loadedSound();
    // 24 bits keep what a 24-bit or float recording holds; 16 are all a 16-bit one has.
    const bool deep = sound && sound->sourceBits > 16;
    (deep ? Option32Bits : Option16bits)->setChecked(true);
    // Remembers which recording the choice was made for, so that refreshFlacBitsForSource can tell
    // when another one has been loaded.
    m_flacBitsChosenFor = sound ? sound->path : QString();
}

// Chooses again only when the loaded path has changed, so a depth the user picked by hand survives
// as long as the same recording stays loaded.
void ExportDialogBase::refreshFlacBitsForSource() {
    if (selectedFormatCode() != FormatFlac)
        return;
    const auto sound = forms().frmMain().ActiveSoundEditor1().loadedSound();
    if ((sound ? sound->path : QString()) != m_flacBitsChosenFor)
        chooseFlacBitsForSource();
}

void ExportDialogBase::fillFormats(int position) {
    {
        // Clearing and filling the list moves the current index, which would run the format rule
        // on a half-built list.
        const QSignalBlocker quiet(ComboFormats);
        ComboFormats->clear();
        ComboFormats->addItems(outputFormatTexts());
        ComboFormats->setCurrentIndex(-1);
    }
    // Set with signals on again and starting from -1, so even position 0 counts as a change and
    // the rule runs for the first format.
    ComboFormats->setCurrentIndex(position);
}

// Disabling a button does not uncheck it, and the selected... methods look only at what is
// checked. A format that rules out an option therefore also has to move the check elsewhere.
void ExportDialogBase::ComboFormats_Click() {
    const int code = selectedFormatCode();
    // FLAC's deeper choice is 24 bits; the PCM formats' is 32.
    Option32Bits->setText(code == FormatFlac ? QStringLiteral("24 bits")
                                             : QStringLiteral("32 bits"));
    switch (code) {
    case FormatWav:
    case FormatAiff:
    case FormatAu:
    case FormatMp3:
    case FormatOggVorbis:
    case FormatAac:
        // Brings back options that the WMA, FLAC or Opus rule may have disabled. The stereo,
        // 16-bit and 32-bit buttons are not listed because no rule here disables them.
        for (QRadioButton* o :
             {Option48000, Option44100, Option22050, Option11025, OptionMono, Option8bits})
            o->setEnabled(true);
        SampleRateGroup->show();
        // MP3, Vorbis and AAC hide the depth, but the checked button stays as it was and comes
        // back with the next PCM format.
        BitsGroup->setVisible(code == FormatWav || code == FormatAiff || code == FormatAu);
        break;
    case FormatWma:
        Option48000->setEnabled(true);
        Option44100->setEnabled(true);
        for (QRadioButton* o : {Option22050, Option11025, OptionMono, Option8bits})
            o->setEnabled(false);
        if (Option11025->isChecked())
            Option44100->setChecked(true);
        // Mono and 8 bits may still be checked from the previous format, so stereo and 16 bits are
        // set outright.
        OptionStereo->setChecked(true);
        Option16bits->setChecked(true);
        SampleRateGroup->show();
        BitsGroup->hide();
        break;
    case FormatFlac:
        // 16 bits, or 24 for the 32-bit choice: FLAC holds no 8-bit samples worth keeping.
        for (QRadioButton* o : {Option48000, Option22050, Option11025, OptionMono})
            o->setEnabled(true);
        Option8bits->setEnabled(false);
        // Also takes the check off the 8-bit button disabled just above, since it checks one of
        // the other two in either case.
        chooseFlacBitsForSource();
        SampleRateGroup->show();
        BitsGroup->show();
        break;
    case FormatOpus:
        // Opus runs at 48000 Hz whatever is asked: the other rates are not offered.
        for (QRadioButton* o : {Option44100, Option22050, Option11025})
            o->setEnabled(false);
        Option48000->setEnabled(true);
        // Checking 48000 unchecks the earlier rate, which selectedFrequency would otherwise still
        // report although its button is disabled.
        Option48000->setChecked(true);
        OptionMono->setEnabled(true);
        SampleRateGroup->show();
        BitsGroup->hide();
        break;
    case FormatAcm:
        // The codec format decides rate and channels here; applyEncoderSettings passes on 0 and 0
        // for them.
        SampleRateGroup->hide();
        forms().frmACMCodecs().chooseFor(*this);
        break;
    default:
        break;
    }
}

// 44100 is also the answer when no rate is checked, as right after construction.
int ExportDialogBase::selectedFrequency() const {
    if (Option48000->isChecked())
        return 48000;
    if (Option22050->isChecked())
        return 22050;
    if (Option11025->isChecked())
        return 11025;
    return 44100;
}

int ExportDialogBase::selectedChannels() const {
    return OptionMono->isChecked() ? 1 : 2;
}

// Under FLAC the 32 stands for the choice labelled "24 bits".
int ExportDialogBase::selectedBits() const {
    if (Option8bits->isChecked())
        return 8;
    if (Option32Bits->isChecked())
        return 32;
    return 16;
}

// With nothing selected in the list the index is -1, and formatCodeAt answers with WAV.
int ExportDialogBase::selectedFormatCode() const {
    return formatCodeAt(ComboFormats->currentIndex());
}

// Looks at the buttons only, not at the output format. Unlike the selected... methods it has no
// fallback: an unchecked group makes it false.
bool ExportDialogBase::cdFormatSelected() const {
    return Option44100->isChecked() && OptionStereo->isChecked() && Option16bits->isChecked();
}

// The MP3, Opus and FLAC level fields keep the defaults of EncoderChoice; a caller that wants
// other values sets them on the returned copy.
EncoderChoice ExportDialogBase::encoderChoice() const {
    EncoderChoice choice;
    choice.frequency = selectedFrequency();
    choice.channels = selectedChannels();
    choice.formatCode = selectedFormatCode();
    choice.bits = selectedBits();
    choice.acmCodec = m_ACMCodec;
    choice.acmCodecFormat = m_ACMCodecFormat;
    return choice;
}

namespace {

/// The progress pop-up while the loudness is measured: the measuring text, the bar and Cancel.
/// It mirrors the editor's status again when the pass is over.
class MeasuringPopup {
public:
    MeasuringPopup() : m_popUp(&forms().frmStatus()) {
        // The timer stays stopped while this object lives, so its tick can't write over the
        // measuring text. The destructor starts it again and calls its handler once, so the normal
        // status shows without waiting for a tick.
        m_popUp->Timer1->stop();
        m_popUp->Label2->hide();
        m_popUp->CommandCancel->show();
        m_popUp->setFixedSize(420, 110);
        show(0);
        m_popUp->showPopup();
    }
    ~MeasuringPopup() {
        if (!m_popUp)
            return;
        m_popUp->CommandCancel->hide();
        m_popUp->setFixedSize(283, 72);
        m_popUp->Timer1->start();
        m_popUp->Timer1_Timer();
    }
    MeasuringPopup(const MeasuringPopup&) = delete;
    MeasuringPopup& operator=(const MeasuringPopup&) = delete;
    void show(int percent) {
        if (!m_popUp)
            return;
        m_popUp->Label1->setText(ExportDialogBase::measuringText(percent));
        m_popUp->ProgressBar1->setValue(percent);
    }

private:
    // Clears itself if the window is destroyed while events run, which turns show and the
    // destructor into no-ops.
    QPointer<frmStatus> m_popUp;
};

// Ended means the program's windows went away during the pass, so the caller must not show
// anything. Failed covers a missing sound, a failed measurement and a wrong number of figures.
enum class Measured { Done, Cancelled, Failed, Ended };

/// Measures the tracks the run will write, on a thread of its own while the window events
/// run; the figures go onto the plan. Events run at least once, so a Cancel or Escape that
/// is waiting is seen whatever the speed of the machine.
Measured measureRun(ActiveSoundEditor& engine, std::vector<PlannedTrack>& plan,
                    const ExportRunInputs& in, SharedState& s,
                    const std::function<bool()>& programGoesOn) {
    // The loudness of the tracks as they are written: cleaned when the clean-up asks for it.
    const std::shared_ptr<const LoadedSound> sound = engine.soundForExport();
    if (!sound)
        return Measured::Failed;
    // The two lists run in step: with the second of four tracks unchecked, requests[1] and
    // measured[1] both belong to the third. The pointers lead into plan, which must not grow or
    // shrink until the figures are stored.
    std::vector<ExportRequest> requests;
    std::vector<PlannedTrack*> measured;
    for (PlannedTrack& t : plan) {
        if (!t.checked || t.error || t.keepExisting)
            continue;
        requests.push_back(exportRequestFor(t, in, engine.encoderSettings().config()));
        measured.push_back(&t);
    }
    if (requests.empty())
        return Measured::Done;
    // Drops a cancel left over from earlier, so that only one made during this pass counts.
    s.CancelRequested = FlagClear;
    std::vector<ReplayGainValues> gains;
    // These three are shared with the worker while it runs and so are atomic. The plain ok and
    // gains are read only after the join.
    std::atomic<int> percent{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    bool ok = false;
    // Created after the early returns, so no pop-up flashes when there is nothing to measure.
    MeasuringPopup popUp;
    // The worker holds references to locals of this function, so the function must not return
    // before the join below.
    std::thread worker([&] {
        ok = measureReplayGain(
            *sound, requests, gains, [&percent](int p) { percent = p; }, cancel);
        done = true;
    });
    bool ended = false;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!programGoesOn())
            ended = true;
        else
            popUp.show(percent);
        // Only asks the worker to stop. The loop goes on until done is set, because the worker
        // still uses the locals.
        if (ended || s.CancelRequested != FlagClear)
            cancel = true;
        // processEvents returns at once when no events are waiting; the short sleep keeps the loop
        // from spinning.
        if (!done)
            QThread::msleep(5);
    } while (!done);
    worker.join();
    // Tested before cancel, because ending the program sets cancel as well.
    if (ended)
        return Measured::Ended;
    // A cancel seen in the last turn counts even if the worker had already finished; its figures
    // are then dropped.
    if (cancel)
        return Measured::Cancelled;
    // One figure per measured track is needed, or the loop below would pair them wrongly or read
    // past the end.
    if (!ok || gains.size() != measured.size())
        return Measured::Failed;
    for (std::size_t i = 0; i < measured.size(); ++i)
        measured[i]->replayGain = gains[i];
    return Measured::Done;
}

} // namespace

// Returns nothing when the user backs out of the question about taken names, when loudness can't
// be measured, or when the program ends meanwhile. A cancelled loudness pass does return a result,
// marked as cancelled.
std::optional<ExportRunResult> ExportDialogBase::runCheckedTracks(const QString& extension,
                                                                  ExportShape shape, bool mp3Run,
                                                                  const RunTagging& tagging) {
    SharedState& s = sharedState();
    frmTrackListing& listing = forms().frmTrackListing();
    ActiveSoundEditor& engine = forms().frmMain().ActiveSoundEditor1();

    ExportRunInputs in;
    in.extension = extension;
    in.frequency = shape.frequency;
    in.channels = shape.channels;
    in.mp3Run = mp3Run;
    in.durationMs = engine.DurationMs();
    in.protectedFiles << s.SoundFilePath;
    if (const auto sound = engine.loadedSound())
        in.protectedFiles << sound->path;

    // The rows, titles and ranges are taken now: what changes in the table later is not this
    // run's.
    std::vector<PlannedTrack> plan = planExport(s, listing.trackTable(), in);
    // One answer covers the whole run: replacing sets a flag passed with each export, while
    // keeping marks just the tracks whose names are taken.
    bool replace = false;
    if (const QStringList taken = takenNames(plan); !taken.isEmpty()) {
        const int answer = shell().askChoice(takenNamesQuestion(taken, s.TargetFolder),
                                             QStringLiteral("Wavelot"), takenNamesAnswers());
        if (answer == ReplaceTaken) {
            replace = true;
        } else if (answer == KeepTaken) {
            for (PlannedTrack& t : plan)
                if (taken.contains(t.path))
                    t.keepExisting = true;
        } else {
            return std::nullopt;
        }
    }
    // Done after the keep marks are set and before any tag is made from the plan.
    numberPlannedTracks(plan, tagging.firstTrack);

    // Closing the program during a run unloads the windows while the loop waits in the
    // engine or in the event loop: the run then ends without touching them again.
    QPointer<QWidget> self(this);
    QPointer<ActiveSoundEditor> enginePtr(&engine);
    // The pointers are tested first, so isLoaded is never asked about a dialog that has been
    // destroyed.
    auto programGoesOn = [self, enginePtr] {
        return self && enginePtr && forms().isLoaded(self.data()) && forms().isLoaded<frmMain>() &&
               forms().isLoaded<frmTrackListing>();
    };
    ExportRunHooks hooks;
    // tagging and s are captured by reference, which holds because the hooks are used only until
    // this method returns.
    hooks.exportTrack = [enginePtr, programGoesOn, replace, &tagging,
                         &s](const PlannedTrack& t, int frequency, int channels) -> RowOutcome {
        if (!programGoesOn())
            return {ErrCancelled, QStringLiteral("the program is ending")};
        s.ExportedFilePath = t.path;
        QByteArray tag;
        // An error from either tag maker becomes the track's outcome, and the track is not
        // exported.
        if (tagging.makeTag) {
            if (RowOutcome o = tagging.makeTag(t, tag); o.error)
                return o;
        }
        TrackTags tags;
        if (tagging.makeTags) {
            if (RowOutcome o = tagging.makeTags(t, tags); o.error)
                return o;
        }
        // Both are set for each exported track, as empty values when there is no maker, so a tag
        // is not simply left from the track before.
        enginePtr->SetExportTag(tag);
        enginePtr->SetExportTags(tags);
        const int code = enginePtr->ExportRange(
            frequency, channels, replace ? ActiveSoundEditor::ExportReplaceExisting : 0, t.startMs,
            t.endMs, t.path);
        // The engine can be destroyed while ExportRange waits, so the detail is read only if the
        // pointer still holds; otherwise the bare code is passed on.
        if (code == 0 || !enginePtr)
            return {code, {}};
        return {code, enginePtr->LastErrorDetail()};
    };
    // Checked on both sides of processEvents, because the events handled there may be the ones
    // that close the program.
    hooks.yieldToEvents = [programGoesOn] {
        if (!programGoesOn())
            return false;
        QCoreApplication::processEvents();
        return programGoesOn();
    };
    // Shows, for example, "Track 2 of 5: " and the file name without its folder.
    hooks.trackStarting = [programGoesOn](int number, int count, const PlannedTrack& t) {
        if (programGoesOn())
            forms().frmMain().setExportRun(true, QStringLiteral("Track %1 of %2: %3")
                                                     .arg(number)
                                                     .arg(count)
                                                     .arg(QFileInfo(t.path).fileName()));
    };
    // The program is held still until the run returns; the caller's closing steps follow.
    const ExportRunGuard guard(engine);
    // Runs before the first export, so the tag makers receive tracks whose replayGain is already
    // filled in.
    if (tagging.replayGain) {
        switch (measureRun(engine, plan, in, s, programGoesOn)) {
        case Measured::Done:
            break;
        case Measured::Ended:
            return std::nullopt;
        // No track has been written yet, so the result carries only the count of checked rows and
        // no row results.
        case Measured::Cancelled: {
            ExportRunResult cancelled;
            cancelled.checkedRows = int(std::count_if(
                plan.begin(), plan.end(), [](const PlannedTrack& t) { return t.checked; }));
            cancelled.cancelled = true;
            return cancelled;
        }
        case Measured::Failed:
            shell().showWarning(QStringLiteral("The loudness of the tracks could not be measured "
                                               "for their ReplayGain tags: no track was saved."),
                                QStringLiteral("Wavelot"));
            return std::nullopt;
        }
    }
    ExportRunResult result = runExportPlan(s, plan, in, hooks);
    // Tracks may already have been written by now; the empty result only tells the caller to leave
    // the windows alone.
    if (result.ended || !programGoesOn())
        return std::nullopt;
    return result;
}

// Lists the files this run wrote, in row order. Failed rows, rows whose existing file was kept and
// rows without a path are left out.
std::vector<SavedTrack> ExportDialogBase::savedTracksOf(const ExportRunResult& result) {
    std::vector<SavedTrack> tracks;
    for (const ExportRowResult& r : result.rows)
        if (r.error == 0 && !r.kept && !r.path.isEmpty())
            tracks.push_back({r.path, trackTagTitle(r.title, r.path)});
    return tracks;
}

void ExportDialogBase::writeRunListsOf(const std::vector<SavedTrack>& tracks, const QString& folder,
                                       const QString& album, const QString& performer) {
    RunListsInputs in;
    in.tracks = tracks;
    in.folder = folder;
    in.album = album;
    in.performer = performer;
    in.recordingPath = sharedState().SoundFilePath;
    // The box is read at this moment, not when the run began, so the dialog must still exist when
    // this is called.
    in.cueOfFiles = CheckCueOfFiles->isChecked();
    const RunListsResult written = writeRunLists(in);
    if (!written.warning.isEmpty())
        shell().showWarning(written.warning, QStringLiteral("Wavelot"));
}

void ExportDialogBase::reportRun(const ExportRunResult& result) {
    const QString text = exportSummaryText(result, sharedState().TargetFolder);
    // An empty summary means there is nothing to tell, and no message appears.
    if (!text.isEmpty())
        shell().showWarning(text, QStringLiteral("Wavelot"));
}

} // namespace wavelot
