/*
 * Runs other programs to their end and reads or writes whole files for the cue tests. Failures
 * come back as plain values (-1, false, empty bytes) for the test to check, and the ffprobe
 * reading is built on the same program runner.
 */
#include "CueTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace wavelot::testing {

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, arguments);
    ProgramRun r;
    r.started = p.waitForStarted(30000);
    // Not started within 30 s or not finished within 120 s: the exit code stays -1 and both texts
    // stay empty; `started` tells the two cases apart.
    if (!r.started || !p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool hasProgram(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened looks the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

long long probedSamples(const QString& path) {
    const ProgramRun r =
        runProgram(QStringLiteral("ffprobe"),
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                    QStringLiteral("stream=duration_ts"), QStringLiteral("-of"),
                    QStringLiteral("csv=p=0"), path});
    bool ok = false;
    const long long n = r.out.trimmed().toLongLong(&ok);
    return r.exitCode == 0 && ok ? n : -1;
}

} // namespace wavelot::testing
