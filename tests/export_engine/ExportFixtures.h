#pragma once

// What the export tests share: sounds made in memory, the ffprobe/ffmpeg readers that prove
// what a written file holds, and the folder checks.

#include "LoadedSound.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <QJsonArray>

#include <memory>
#include <ostream>
#include <vector>

QT_BEGIN_NAMESPACE
/// Lets test failures show QString values as text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace exportfx {

/// Samples of a made sound: a left tone and a right tone of another pitch, on the 16-bit grid
/// (so that a 16-bit file of them is exact), interleaved.
std::vector<float> makeSamples(int sampleRate, int channels, int64_t frames, double leftHz = 440,
                               double rightHz = 660, double amplitude = 0.5);

/// A loaded sound over `samples` in a memory store, as the engine hands it to the exporter.
std::shared_ptr<wavelot::LoadedSound> makeSound(int sampleRate, int channels,
                                                const std::vector<float>& samples,
                                                const QString& path = QString());

bool haveTools();
bool haveEncoder(const QString& name);

/// ffprobe's -show_streams -show_format as JSON: {"streams": [...], "format": {...}}.
QJsonObject probe(const QString& path);
QJsonObject firstStream(const QJsonObject& probed);

/// The file decoded by the ffmpeg tool to interleaved float at its own rate and channels.
std::vector<float> decodeWithFfmpeg(const QString& path, int channels);

/// Runs a program; its standard output, and `ok` false on failure.
QByteArray run(const QString& program, const QStringList& args, bool* ok = nullptr);
/// Runs /usr/bin/python3 with a script; its standard output.
QByteArray python(const QString& script, const QStringList& args, bool* ok = nullptr);
bool haveMutagen();

/// Names in `folder` other than "." and "..", hidden ones included.
QStringList folderEntries(const QString& folder);

/// The strings of a JSON array joined with ",".
QString joined(const QJsonArray& array);

bool writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

/// A 16-bit PCM WAV file of interleaved samples in -1..1.
bool writeWav16(const QString& path, const std::vector<float>& samples, int sampleRate,
                int channels);

} // namespace exportfx
