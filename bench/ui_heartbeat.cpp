// ui_heartbeat: opens a recording through the real main window, as the user does with "Open
// File, Analyze via Silence between Tracks, then List", and measures how long the
// user-interface thread ever went without running its event loop while the file was loaded
// and analysed: a 5 ms heartbeat timer records the longest gap between its ticks.
//
// With --pipe RATE the file comes through a named pipe fed at RATE kilobytes per second, as a
// slow network share gives it; with --escape MS, Escape is pressed in the progress pop-up MS
// milliseconds after the open, and the run ends once the load has stopped. Besides the gap it
// prints when the pop-up came up and, for --escape, how long the stop took.
//
// usage: ui_heartbeat [--pipe KB_PER_S] [--escape MS] FILE
//        (run with QT_QPA_PLATFORM=offscreen, or under a display)
#include "ActiveSoundEditor.h"
#include "Shell.h"
#include "TrackTable.h"
#include "WaveformWidget.h"
#include "WavelotApp.h"
#include "frmMain.h"
#include "frmStatus.h"
#include "frmTrackListing.h"

#include "../tests/support/PipeFeeder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

/// Answers the file chooser with the recording and every question with Yes.
class BenchShell : public wavelot::Shell {
public:
    explicit BenchShell(QString file) : m_file(std::move(file)) {}
    void showMessage(const QString& text, const QString&) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        m_failed = true;
    }
    bool askYesNo(const QString&, const QString&) override { return true; }
    int askChoice(const QString&, const QString&, const QStringList&) override { return 0; }
    QString clipboardText() override { return {}; }
    void setClipboardText(const QString&) override {}
    bool startProgram(const QString&, const QStringList&) override { return false; }
    bool openWebPage(const QString&) override { return false; }
    bool failed() const { return m_failed; }

protected:
    QString openFileDialog(const QString&, const QString&, const QString&) override {
        return m_file;
    }
    QString folderDialog(const QString&, const QString&) override { return {}; }

private:
    QString m_file;
    bool m_failed = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    int pipeRate = 0;
    int escapeAfter = -1;
    QString path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pipe") == 0 && i + 1 < argc)
            pipeRate = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--escape") == 0 && i + 1 < argc)
            escapeAfter = std::atoi(argv[++i]);
        else
            path = QString::fromLocal8Bit(argv[i]);
    }
    if (path.isEmpty()) {
        std::fputs("usage: ui_heartbeat [--pipe KB_PER_S] [--escape MS] FILE\n", stderr);
        return 2;
    }
    QTemporaryDir pipeDir;
    std::unique_ptr<wavelot::testing::PipeFeeder> feeder;
    if (pipeRate > 0) {
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly))
            return 2;
        const QByteArray all = source.readAll();
        const QString pipe = pipeDir.filePath(QFileInfo(path).fileName());
        feeder = std::make_unique<wavelot::testing::PipeFeeder>(
            QFile::encodeName(pipe).toStdString(), std::vector<char>(all.begin(), all.end()));
        if (!feeder->made())
            return 2;
        // 16 KB pieces, paced to the rate.
        feeder->start(0, 16384, std::chrono::microseconds(16384LL * 1000000 / (pipeRate * 1024LL)));
        feeder->release();
        path = pipe;
    }
    BenchShell shell(path);
    wavelot::setShell(&shell);
    wavelot::registerWaveformWidget();
    int result = 0;
    {
        wavelot::WavelotApp app;
        app.windows().setQuitHandler([] {});
        app.start();

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        qint64 popupAt = -1;
        qint64 escapeTook = -1;
        wavelot::frmStatus& popup = app.windows().frmStatus();
        wavelot::ActiveSoundEditor& engine = app.windows().frmMain().ActiveSoundEditor1();
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(5);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
            if (popupAt < 0 && popup.isVisible())
                popupAt = now;
        });
        wavelot::TrackTable& table = app.windows().frmTrackListing().trackTable();
        QTimer done;
        done.setInterval(10);
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (table.count() > 0 || shell.failed())
                QCoreApplication::exit(0);
        });
        if (escapeAfter >= 0) {
            QTimer::singleShot(escapeAfter, [&] {
                QElapsedTimer stop;
                stop.start();
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(&popup, &escape);
                const bool stopped = !engine.IsBusy() && engine.DurationMs() == 0 &&
                                     table.count() == 0 && !popup.isVisible();
                escapeTook = stop.nsecsElapsed() / 1000;
                std::printf("stopped by Escape: %s\n", stopped ? "yes" : "no");
                // Let the stopped job wind down on the worker while the loop keeps running.
                QTimer::singleShot(500, [] { QCoreApplication::exit(0); });
            });
        }

        QTimer::singleShot(0, [&] {
            clock.start();
            heartbeat.start();
            done.start();
            app.windows().frmTrackListing().mnuOpen_Click();
        });
        QApplication::exec();
        std::printf("tracks listed: %d\ntime to the table: %lld ms\n"
                    "pop-up shown after: %lld ms\n"
                    "longest event-loop gap: %lld ms (heartbeat 5 ms)\n",
                    table.count(), static_cast<long long>(clock.elapsed()),
                    static_cast<long long>(popupAt), static_cast<long long>(longest));
        if (escapeTook >= 0)
            std::printf("Escape handled in: %lld us\n", static_cast<long long>(escapeTook));
        result = shell.failed() ? 1 : 0;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    wavelot::setShell(nullptr);
    feeder.reset();
    return result;
}
