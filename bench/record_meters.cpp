// How often a window sees the recorder's meters move: records from INPUT for SECONDS into a
// new FILE while polling meterSnapshot() every 5 ms on the user-interface thread, as a fast
// window timer would, and prints the changes seen a second (the target: at least 20) and the
// longest wait between two changes.
//
// usage: bench_record_meters INPUT SECONDS FILE.flac
#include "Recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace wavelot;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_record_meters INPUT SECONDS FILE.flac\n");
        return 2;
    }
    RecordingSettings s;
    s.deviceName = QString::fromLocal8Bit(argv[1]);
    s.sampleRate = 96000;
    s.bits = 24;
    s.path = QString::fromLocal8Bit(argv[3]);
    s.stopAfterSilenceSeconds = 0;
    s.maxLengthSeconds = std::max(1, std::atoi(argv[2]));
    Recorder recorder;
    QObject::connect(&recorder, &Recorder::finished, &app, &QCoreApplication::quit);
    if (!recorder.start(s)) {
        std::fprintf(stderr, "bench_record_meters: %s\n", qPrintable(recorder.lastError()));
        return 4;
    }
    uint64_t last = 0;
    int changes = 0;
    qint64 lastChangeMs = -1, longestMs = 0, firstMs = -1, lastMs = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const uint64_t seq = recorder.meterSnapshot().sequence;
        if (seq == last)
            return;
        last = seq;
        const qint64 now = clock.elapsed();
        if (firstMs < 0)
            firstMs = now;
        else
            longestMs = std::max(longestMs, now - lastChangeMs);
        lastChangeMs = lastMs = now;
        ++changes;
    });
    poll.start(5);
    QCoreApplication::exec();
    const double seconds = (lastMs - firstMs) / 1000.0;
    std::printf("meters: %.1f changes a second seen by a 5 ms poll (target: at least 20), "
                "longest wait %lld ms\n",
                seconds > 0 ? (changes - 1) / seconds : 0.0, static_cast<long long>(longestMs));
    return 0;
}
