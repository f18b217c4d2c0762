// "Record a Side...": a side played into the test's null sink is recorded from its monitor,
// the file proved with ffprobe and ffmpeg, and handed to the main window's listing.
#include "AppFixture.h"
#include "Fixtures.h"
#include "LevelMeter.h"
#include "SoundServer.h"
#include "StatusText.h"
#include "TrackTable.h"
#include "frmRecord.h"
#include "frmTrackListing.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace wavelot::testing {
namespace {

/// Runs the event loop until `done` or `timeoutMs` (a bound against a hang, never a measure).
bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

QString runTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

/// The side played: a tone at -6 dBFS, a pause, then a square wave at full scale (every one of
/// its samples is a clip), as 16-bit stereo at 44.1 kHz.
std::vector<int16_t> playedSide() {
    std::vector<int16_t> s =
        synthesize({{Segment::Tone, 2000, 0.5, 440}, {Segment::Silence, 2500}}, 44100, 2);
    for (int i = 0; i < 44100 * 3 / 2; ++i) {
        const int16_t v = (i / 50) % 2 ? int16_t(-32768) : int16_t(32767);
        s.push_back(v);
        s.push_back(v);
    }
    const std::vector<int16_t> tail = synthesize({{Segment::Silence, 500}}, 44100, 2);
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
}

/// The largest |sample| of a file as an independent decoder reads it, 0..1.
double filePeak(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
             QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
    if (!p.waitForFinished(60000))
        return -1;
    const QByteArray raw = p.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const int16_t*>(raw.constData());
    int peak = 0;
    for (qsizetype i = 0; i < raw.size() / 2; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak / 32768.0;
}

class RecordWindowFlowTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (!soundServer())
            GTEST_SKIP() << "no sound server of the test's own (pulseaudio, pactl, parecord)";
        for (const char* tool : {"paplay", "ffprobe", "ffmpeg"})
            if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        start();
        window = &forms().frmRecord();
        window->showWindow();
        // The input made over the null sink's monitor.
        QStringList inputs;
        for (int i = 0; i < window->cboDevice->count(); ++i) {
            inputs << window->cboDevice->itemText(i);
            if (window->cboDevice->itemData(i).toByteArray() == "testinput")
                window->cboDevice->setCurrentIndex(i);
        }
        ASSERT_EQ(window->cboDevice->currentData().toByteArray(), QByteArray("testinput"))
            << inputs.join(QStringLiteral(", ")).toStdString();
        sh.folderAnswers.enqueue(work.path());
        window->cmdBrowse->click();
        ASSERT_EQ(window->txtFolder->text(), work.path());
        sidePath = work.filePath(QStringLiteral("played.wav"));
        ASSERT_TRUE(writeWav(sidePath, playedSide(), 44100, 2));
    }

    /// Plays the side into the null sink, the event loop running; the loudest peak bar and the
    /// clip lamp as the window showed them meanwhile.
    void playSide() {
        QProcess player;
        player.start(QStringLiteral("paplay"),
                     {QStringLiteral("-d"), QStringLiteral("testsink"), sidePath});
        ASSERT_TRUE(player.waitForStarted());
        ASSERT_TRUE(waitFor([&] {
            for (int c = 0; c < window->meterLevels->channelCount(); ++c)
                loudestBar = std::max(loudestBar, window->meterLevels->peakBarDb(c));
            lampLit = lampLit || window->lampClip->lit();
            return player.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(player.exitCode(), 0);
        QTest::qWait(300); // what was played last reaches the recorder
    }

    frmRecord* window = nullptr;
    QString sidePath;
    double loudestBar = -100;
    bool lampLit = false;
};

TEST_F(RecordWindowFlowTest, ASidePlayedIsRecordedShownOnTheMetersAndListedInTheMainWindow) {
    EXPECT_EQ(window->txtName->text(), QStringLiteral("Side A"));
    EXPECT_EQ(window->cboKind->currentText(), QStringLiteral("FLAC"));
    EXPECT_TRUE(window->chkStopOnSilence->isChecked());
    EXPECT_FALSE(window->cmdListTracks->isEnabled());
    window->cmdRecord->click();
    ASSERT_TRUE(window->taking()) << window->recorder().lastError().toStdString();
    EXPECT_FALSE(window->cmdRecord->isEnabled());
    EXPECT_FALSE(window->txtName->isEnabled());
    playSide();
    // Paused, nothing is written and the time stands; Resume goes on.
    window->cmdPause->click();
    EXPECT_EQ(window->cmdPause->text(), QStringLiteral("Res&ume"));
    QTest::qWait(300); // what the input had delivered before the pause is written
    const int64_t pausedAt = window->recorder().status().framesWritten;
    QTest::qWait(500);
    EXPECT_EQ(window->recorder().status().framesWritten, pausedAt);
    window->cmdPause->click();
    EXPECT_EQ(window->cmdPause->text(), QStringLiteral("&Pause"));
    ASSERT_TRUE(
        waitFor([&] { return window->recorder().status().framesWritten > pausedAt + 4410; }));
    window->cmdStop->click();
    ASSERT_TRUE(waitFor([&] { return !window->taking(); }));

    // The meters followed the input, and the square wave's clips lit the lamp.
    EXPECT_GT(loudestBar, -1.0);
    EXPECT_TRUE(lampLit);
    EXPECT_TRUE(window->lampClip->lit()) << "put out without a click";
    EXPECT_GT(window->lampClip->count(), 1000);
    window->lampClip->click();
    EXPECT_FALSE(window->lampClip->lit());

    const QString path = work.filePath(QStringLiteral("Side A.flac"));
    ASSERT_EQ(window->recordedPath(), path);
    EXPECT_EQ(window->lastResult().reason, StopReason::Stopped);
    EXPECT_TRUE(window->lblState->text().contains(QStringLiteral("stopped")))
        << window->lblState->text().toStdString();
    EXPECT_EQ(window->lblDropouts->text(), QStringLiteral("No dropouts"));
    // The file as an independent reader sees it: FLAC, stereo at 44.1 kHz, all of the side.
    EXPECT_EQ(
        runTool(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), path}),
        QStringLiteral("flac,44100,2"));
    const double seconds =
        runTool(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), path})
            .toDouble();
    EXPECT_GT(seconds, 6.0);
    EXPECT_GT(filePeak(path), 0.99);
    EXPECT_EQ(window->lblSize->text(), fileSizeText(QFileInfo(path).size()));

    // "List the Tracks" is the default: the main window lists the new side.
    EXPECT_TRUE(window->cmdListTracks->isEnabled());
    EXPECT_TRUE(window->cmdListTracks->isDefault());
    window->cmdListTracks->click();
    TrackTable& table = forms().frmTrackListing().trackTable();
    ASSERT_TRUE(waitFor([&] { return table.count() > 0; }, 60000));
    EXPECT_EQ(state().SoundFilePath, path);
    // The tone and the square, the pause between them, are the ticked tracks (a run-out long
    // enough is listed unticked).
    int ticked = 0;
    for (int r = 1; r <= table.count(); ++r)
        ticked += table.row(r).checked ? 1 : 0;
    EXPECT_EQ(ticked, 2);
    EXPECT_TRUE(table.row(1).text[TrackRow::Title].startsWith(QStringLiteral("Side A")))
        << table.row(1).text[TrackRow::Title].toStdString();

    // "Record Another Side" names the next one.
    window->cmdRecordAnother->click();
    EXPECT_EQ(window->txtName->text(), QStringLiteral("Side B"));
    EXPECT_FALSE(window->cmdListTracks->isEnabled());
}

TEST_F(RecordWindowFlowTest, ClosingDuringATakeAsksFirstAndExitKeepsTheFileWhole) {
    window->cmdRecord->click();
    ASSERT_TRUE(window->taking()) << window->recorder().lastError().toStdString();
    playSide();
    // No: the take goes on.
    sh.yesNoAnswers.enqueue(false);
    window->close();
    ASSERT_EQ(sh.questions.size(), 1);
    EXPECT_TRUE(window->taking());
    EXPECT_TRUE(window->isVisible());
    // The program's Exit stops the take without a question, the file complete.
    const QString path = work.filePath(QStringLiteral("Side A.flac"));
    forms().frmTrackListing().mnuExit_Click();
    EXPECT_EQ(quitCount, 1);
    EXPECT_EQ(sh.questions.size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(runTool(QStringLiteral("ffprobe"),
                      {QStringLiteral("-v"), QStringLiteral("error"),
                       QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"),
                       QStringLiteral("-of"), QStringLiteral("csv=p=0"), path}),
              QStringLiteral("flac"));
    EXPECT_GT(filePeak(path), 0.99);
    // Decodes to its end without an error.
    QProcess check;
    check.start(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-xerror"),
                 QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("null"),
                 QStringLiteral("-")});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
}

TEST_F(RecordWindowFlowTest, ASideThatEndsInSilenceStopsByItselfAndTheWindowSaysWhy) {
    window->spnSilenceSeconds->setValue(2);
    ASSERT_TRUE(window->chkStopOnSilence->isChecked());
    window->cmdRecord->click();
    ASSERT_TRUE(window->taking()) << window->recorder().lastError().toStdString();
    playSide();
    // Nobody presses Stop: the run-out ends the take.
    ASSERT_TRUE(waitFor([&] { return !window->taking(); }, 60000));
    EXPECT_EQ(window->lastResult().reason, StopReason::SilenceAfterSide);
    EXPECT_TRUE(window->lblState->text().contains(QStringLiteral("silence after the side")))
        << window->lblState->text().toStdString();
    EXPECT_TRUE(window->cmdListTracks->isEnabled());
    EXPECT_TRUE(window->cmdListTracks->isDefault());
    EXPECT_TRUE(window->cmdRecord->isEnabled());
    EXPECT_FALSE(window->cmdStop->isEnabled());
    EXPECT_TRUE(sh.warnings.isEmpty());
    // The choices went with the settings: a new window proposes the next side in that folder.
    forms().unload(window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    frmRecord& again = forms().frmRecord();
    again.showWindow();
    EXPECT_EQ(again.txtFolder->text(), work.path());
    EXPECT_EQ(again.txtName->text(), QStringLiteral("Side B"));
    EXPECT_EQ(again.spnSilenceSeconds->value(), 2);
}

/// Files of this process may grow to `bytes` only, as on a disk that fills up.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{bytes, m_saved.rlim_max};
        m_ok = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};

TEST_F(RecordWindowFlowTest, AFullDiskEndsTheTakeWithAWholeFileAndTheWindowSaysSo) {
    constexpr rlim_t Limit = 300 * 1000;
    window->cboKind->setCurrentIndex(window->cboKind->findText(QStringLiteral("WAV")));
    window->cmdRecord->click();
    ASSERT_TRUE(window->taking()) << window->recorder().lastError().toStdString();
    {
        FileSizeLimit full(Limit);
        ASSERT_TRUE(full.ok());
        playSide();
        ASSERT_TRUE(waitFor([&] { return !window->taking(); }, 60000));
    }
    EXPECT_EQ(window->lastResult().reason, StopReason::DiskFull);
    EXPECT_TRUE(window->lblState->text().contains(QStringLiteral("full")))
        << window->lblState->text().toStdString();
    // Told in a box too: the user may be away from the window while a side plays.
    ASSERT_EQ(sh.warnings.size(), 1);
    EXPECT_EQ(sh.warnings[0].text, window->lblState->text());
    const QString path = work.filePath(QStringLiteral("Side A.wav"));
    EXPECT_LE(QFileInfo(path).size(), qint64(Limit));
    EXPECT_GT(QFileInfo(path).size(), qint64(Limit / 2));
    // What reached the disk is a whole WAV file, and it can be listed.
    EXPECT_EQ(
        runTool(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), path}),
        QStringLiteral("pcm_s16le,44100,2"));
    EXPECT_GT(filePeak(path), 0.4);
    EXPECT_TRUE(window->cmdListTracks->isEnabled());
}

TEST_F(RecordWindowFlowTest, ATakenNameIsNeverRecordedOver) {
    const QString taken = work.filePath(QStringLiteral("Side A.flac"));
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    window->txtName->setText(QStringLiteral("Side A"));
    window->cmdRecord->click();
    EXPECT_FALSE(window->taking());
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(window->txtName->text(), QStringLiteral("Side B"));
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the user's own file"));
    // A name reaching into another folder is refused before anything is opened.
    window->txtName->setText(QStringLiteral("../Side A"));
    window->cmdRecord->click();
    EXPECT_FALSE(window->taking());
    EXPECT_EQ(sh.messages.size(), 2);
}

/// A small screen at a large scale offers 640 by 512 of the program's pixels; the window must
/// not need more.
class RecordWindowDesktopTest : public AppTest {};

TEST_F(RecordWindowDesktopTest, TheFileMenuOpensItAfterTheOpenCommandsBeforeTheMerge) {
    start();
    const QList<QAction*> actions = forms().frmTrackListing().mnuFile->actions();
    auto find = [&](const char* caption) {
        for (int i = 0; i < actions.size(); ++i)
            if (QString(actions[i]->text()).remove(QLatin1Char('&')) == QLatin1String(caption))
                return i;
        return -1;
    };
    const int record = find("Record a Side...");
    ASSERT_GE(record, 0);
    EXPECT_EQ(record + 1, find("Open/ Select Tracks to Merge"));
    for (int i = 0; i < record; ++i)
        EXPECT_TRUE(QString(actions[i]->text()).remove(QLatin1Char('&')).startsWith(u"Open"))
            << actions[i]->text().toStdString();
    EXPECT_FALSE(forms().isLoaded<frmRecord>());
    actions[record]->trigger();
    ASSERT_TRUE(forms().isLoaded<frmRecord>());
    EXPECT_TRUE(forms().frmRecord().isVisible());
}

TEST_F(RecordWindowDesktopTest, TheWindowFitsASmallScaledScreen) {
    start();
    frmRecord& w = forms().frmRecord();
    w.showWindow();
    QApplication::processEvents();
    EXPECT_LE(w.minimumSizeHint().width(), 640);
    EXPECT_LE(w.minimumSizeHint().height(), 512 - 40) << "room for a title bar";
}

} // namespace
} // namespace wavelot::testing
