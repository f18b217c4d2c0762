#include "ExportDialogBase.h"

#include "ActiveSoundEditor.h"
#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "ExportRunGuard.h"
#include "LoadedSound.h"
#include "Shell.h"
#include "TrackTable.h"
#include "WavelotApp.h"
#include "frmACMCodecs.h"
#include "frmMain.h"
#include "frmTrackListing.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace wavelot {

QString exportFailedText(int error) {
    return QStringLiteral("Export failed with the following error code: ") + QString::number(error);
}

ExportDialogBase::ExportDialogBase() {
    SampleRateGroup = new QGroupBox(QStringLiteral("Sample Rate Settings: "), this);
    auto* groups = new QHBoxLayout(SampleRateGroup);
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
        ComboFormats_Click();
        m_ruleJustRan = true;
        QTimer::singleShot(0, this, [this] { m_ruleJustRan = false; });
    });
    connect(ComboFormats, &QComboBox::activated, this, [this] {
        if (!m_ruleJustRan)
            ComboFormats_Click();
        m_ruleJustRan = false;
    });
}

void ExportDialogBase::fillFormats(int position) {
    {
        const QSignalBlocker quiet(ComboFormats);
        ComboFormats->clear();
        ComboFormats->addItems(outputFormatTexts());
        ComboFormats->setCurrentIndex(-1);
    }
    ComboFormats->setCurrentIndex(position);
}

void ExportDialogBase::ComboFormats_Click() {
    const int code = selectedFormatCode();
    switch (code) {
    case FormatWav:
    case FormatAiff:
    case FormatAu:
    case FormatMp3:
    case FormatOggVorbis:
    case FormatAac:
        for (QRadioButton* o :
             {Option48000, Option44100, Option22050, Option11025, OptionMono, Option8bits})
            o->setEnabled(true);
        SampleRateGroup->show();
        BitsGroup->setVisible(code == FormatWav || code == FormatAiff || code == FormatAu);
        break;
    case FormatWma:
        Option48000->setEnabled(true);
        Option44100->setEnabled(true);
        for (QRadioButton* o : {Option22050, Option11025, OptionMono, Option8bits})
            o->setEnabled(false);
        if (Option11025->isChecked())
            Option44100->setChecked(true);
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
        if (Option8bits->isChecked())
            Option16bits->setChecked(true);
        SampleRateGroup->show();
        BitsGroup->show();
        break;
    case FormatOpus:
        // Opus runs at 48000 Hz whatever is asked: the other rates are not offered.
        for (QRadioButton* o : {Option44100, Option22050, Option11025})
            o->setEnabled(false);
        Option48000->setEnabled(true);
        Option48000->setChecked(true);
        OptionMono->setEnabled(true);
        SampleRateGroup->show();
        BitsGroup->hide();
        break;
    case FormatAcm:
        SampleRateGroup->hide();
        forms().frmACMCodecs().chooseFor(*this);
        break;
    default:
        break;
    }
}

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

int ExportDialogBase::selectedBits() const {
    if (Option8bits->isChecked())
        return 8;
    if (Option32Bits->isChecked())
        return 32;
    return 16;
}

int ExportDialogBase::selectedFormatCode() const {
    return formatCodeAt(ComboFormats->currentIndex());
}

bool ExportDialogBase::cdFormatSelected() const {
    return Option44100->isChecked() && OptionStereo->isChecked() && Option16bits->isChecked();
}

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

std::optional<ExportRunResult> ExportDialogBase::runCheckedTracks(const QString& extension,
                                                                  ExportShape shape, bool mp3Run,
                                                                  const TrackTagMaker& makeTag) {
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

    // Closing the program during a run unloads the windows while the loop waits in the
    // engine or in the event loop: the run then ends without touching them again.
    QPointer<QWidget> self(this);
    QPointer<ActiveSoundEditor> enginePtr(&engine);
    auto programGoesOn = [self, enginePtr] {
        return self && enginePtr && forms().isLoaded(self.data()) && forms().isLoaded<frmMain>() &&
               forms().isLoaded<frmTrackListing>();
    };
    ExportRunHooks hooks;
    hooks.exportTrack = [enginePtr, programGoesOn, replace, &makeTag,
                         &s](const PlannedTrack& t, int frequency, int channels) -> RowOutcome {
        if (!programGoesOn())
            return {ErrCancelled, QStringLiteral("the program is ending")};
        s.ExportedFilePath = t.path;
        QByteArray tag;
        if (makeTag) {
            if (RowOutcome o = makeTag(t, tag); o.error)
                return o;
        }
        enginePtr->SetExportTag(tag);
        const int code = enginePtr->ExportRange(
            frequency, channels, replace ? ActiveSoundEditor::ExportReplaceExisting : 0, t.startMs,
            t.endMs, t.path);
        if (code == 0 || !enginePtr)
            return {code, {}};
        return {code, enginePtr->LastErrorDetail()};
    };
    hooks.yieldToEvents = [programGoesOn] {
        if (!programGoesOn())
            return false;
        QCoreApplication::processEvents();
        return programGoesOn();
    };
    hooks.trackStarting = [programGoesOn](int number, int count, const PlannedTrack& t) {
        if (programGoesOn())
            forms().frmMain().setExportRun(true, QStringLiteral("Track %1 of %2: %3")
                                                     .arg(number)
                                                     .arg(count)
                                                     .arg(QFileInfo(t.path).fileName()));
    };
    // The program is held still until the run returns; the caller's closing steps follow.
    const ExportRunGuard guard(engine);
    ExportRunResult result = runExportPlan(s, plan, in, hooks);
    if (result.ended || !programGoesOn())
        return std::nullopt;
    return result;
}

void ExportDialogBase::reportRun(const ExportRunResult& result) {
    const QString text = exportSummaryText(result, sharedState().TargetFolder);
    if (!text.isEmpty())
        shell().showWarning(text, QStringLiteral("Wavelot"));
}

} // namespace wavelot
