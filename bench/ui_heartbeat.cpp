// ui_heartbeat: opens a recording through the real main window, as the user does with "Open
// File, Analyze via Silence between Tracks, then List", and measures how long the
// user-interface thread ever went without running its event loop while the file was loaded
// and analysed: a 5 ms heartbeat timer records the longest gap between its ticks.
//
// usage: ui_heartbeat FILE        (run with QT_QPA_PLATFORM=offscreen, or under a display)
#include "Shell.h"
#include "TrackTable.h"
#include "WaveformWidget.h"
#include "WavelotApp.h"
#include "frmTrackListing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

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
    QString chooseOpenFile(const QString&, const QString&, const QString&) override {
        return m_file;
    }
    QString chooseFolder(const QString&) override { return {}; }
    QString clipboardText() override { return {}; }
    void setClipboardText(const QString&) override {}
    bool startProgram(const QString&) override { return false; }
    bool openWebPage(const QString&) override { return false; }
    bool failed() const { return m_failed; }

private:
    QString m_file;
    bool m_failed = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: ui_heartbeat FILE\n", stderr);
        return 2;
    }
    BenchShell shell(QString::fromLocal8Bit(argv[1]));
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
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(5);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        wavelot::TrackTable& table = app.windows().frmTrackListing().trackTable();
        QTimer done;
        done.setInterval(10);
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (table.count() > 0 || shell.failed())
                QCoreApplication::exit(0);
        });

        QTimer::singleShot(0, [&] {
            clock.start();
            heartbeat.start();
            done.start();
            app.windows().frmTrackListing().mnuOpen_Click();
        });
        QApplication::exec();
        std::printf("tracks listed: %d\ntime to the table: %lld ms\n"
                    "longest event-loop gap: %lld ms (heartbeat 5 ms)\n",
                    table.count(), static_cast<long long>(clock.elapsed()),
                    static_cast<long long>(longest));
        result = shell.failed() ? 1 : 0;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    wavelot::setShell(nullptr);
    return result;
}
