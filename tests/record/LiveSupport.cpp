/*
 * Gives live recording tests one shared sound server, sound to record and a busy CPU. The first
 * `liveServer` call starts the server and puts a named input over the null sink's monitor; later
 * calls repeat that outcome without a new try, even after `stopLiveServer`. What `playIntoSink`
 * plays into the sink can then be recorded from that input.
 */
#include "LiveSupport.h"

#include "Fixtures.h"
#include "SoundServer.h"

#include <QDir>

#include <atomic>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace wavelot::testing {

namespace {

TestSoundServer* g_server = nullptr;
bool g_tried = false;
QString g_why;

} // namespace

bool liveServer(QString& why) {
    if (!g_tried) {
        g_tried = true;
        auto* server = new TestSoundServer;
        if (!server->start(g_why)) {
            delete server;
        } else {
            // pactl finds the server through the environment that `start` has set in this process,
            // so this must come after it.
            QProcess p;
            p.start(QStringLiteral("pactl"),
                    {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                     QStringLiteral("master=testsink.monitor"),
                     QStringLiteral("source_name=wavelot_test_input"),
                     QStringLiteral("source_properties=device.description=%1")
                         .arg(QLatin1String(TestInputName))});
            if (!p.waitForFinished(10000) || p.exitCode() != 0) {
                g_why = QStringLiteral("the test input over the null sink could not be made");
                server->stop();
                delete server;
            } else {
                g_server = server;
            }
        }
    }
    why = g_why;
    return g_server != nullptr;
}

void stopLiveServer() {
    if (g_server) {
        g_server->stop();
        delete g_server;
        g_server = nullptr;
    }
}

std::unique_ptr<QProcess> playIntoSink(const std::vector<int16_t>& samples, int rate,
                                       const QString& folder) {
    // The counter gives each call its own file, so a second play does not overwrite one still
    // being read. The process is returned while playing; destroying it ends the sound.
    static int n = 0;
    const QString path = QDir(folder).filePath(QStringLiteral("played-%1.wav").arg(++n));
    if (!writeWav(path, samples, rate, 2))
        return nullptr;
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("testsink"), path});
    if (!p->waitForStarted(5000))
        return nullptr;
    return p;
}

struct CpuLoad::Impl {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

CpuLoad::CpuLoad() : d(std::make_unique<Impl>()) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // On Linux a thread id here lowers that thread alone, so the load yields to normal threads.
    // `volatile` keeps the loop's work from being optimised away.
    for (unsigned i = 0; i < cores; ++i)
        d->threads.emplace_back([this] {
            ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 19);
            volatile uint64_t x = 0;
            while (!d->stop.load(std::memory_order_relaxed))
                x = x * 6364136223846793005ull + 1;
        });
}

CpuLoad::~CpuLoad() {
    d->stop.store(true);
    for (auto& t : d->threads)
        t.join();
}

} // namespace wavelot::testing
