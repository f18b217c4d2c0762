#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace wavelot::testing {

/// What a program printed and how it ended.
struct ProgramRun {
    bool started = false;
    int exitCode = -1;
    QString out;
    QString err;
};
/// Runs `program` with `arguments` in `folder` (empty: here) and waits for it.
ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const QString& folder = {});
/// Whether `program` is on PATH.
bool hasProgram(const QString& program);

QByteArray fileBytes(const QString& path);
bool writeBytes(const QString& path, const QByteArray& bytes);

/// The stream's length in samples as ffprobe reads it from the file's header; -1 when it
/// cannot.
long long probedSamples(const QString& path);

} // namespace wavelot::testing
