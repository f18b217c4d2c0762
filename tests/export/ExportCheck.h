#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace wavelot::testing {

/// What ffprobe says of a file's first audio stream and its container.
struct Probe {
    bool ok = false;
    QString container;    ///< format_name
    QString codec;        ///< codec_name
    QString sampleFormat; ///< sample_fmt
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;    ///< bits_per_sample (PCM)
    int bitsPerRawSample = 0; ///< bits_per_raw_sample (FLAC and other lossless codecs)
    int formatBitRate = 0;    ///< the container's bit_rate: the file's bits over its length
    double durationS = 0;     ///< the stated duration of the stream (or the container)
    QJsonObject formatTags;
};
Probe probe(const QString& path);
/// Length in seconds of the audio ffmpeg decodes from the file.
double decodedSeconds(const QString& path);

bool haveTool(const char* name);
bool haveMutagen();
/// Runs a program; its standard output, or an empty text when it failed.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr,
            QString* errorOutput = nullptr);

/// The ID3 tag of an MP3 file as mutagen reads it without translating: the version, the frame
/// ids in file order, each text frame's text, and the picture's type, description, MIME type
/// and bytes (hex).
struct Id3 {
    bool present = false;
    int majorVersion = 0;
    QStringList frameOrder;
    QJsonObject texts;
    int pictureType = -1;
    QString pictureDescription;
    QString pictureMime;
    QByteArray pictureBytes;
    QJsonObject userTexts; ///< TXXX frames: description -> text
};
Id3 readId3(const QString& path);

/// The tags of a file of any format as mutagen reads them (mutagen.File): each key, upper
/// case, with its first value as text, and how many pictures the file carries.
struct FileTags {
    bool present = false;
    QJsonObject values;
    int pictures = 0;
    QByteArray firstPicture; ///< the first picture's bytes
};
FileTags readFileTags(const QString& path);

/// Writes a small picture with ffmpeg (".jpg", ".png", ".bmp" or ".gif" by the name).
bool makePicture(const QString& path);

} // namespace wavelot::testing
