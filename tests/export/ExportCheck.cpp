/*
 * Reads exported files back with outside programs, so that tests can compare what was really
 * written with what was asked for. ffprobe describes the audio stream, ffmpeg decodes it to
 * measure its length or draws a test picture, and Python with mutagen reads the tags. Most
 * functions go through run() and take JSON from its output. When a tool fails, that text is empty,
 * parses to an empty object and leaves the result at its empty values, so callers check fields
 * such as ok or present first.
 */
#include "ExportCheck.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

namespace wavelot::testing {

// Runs a program to its end and returns its standard output as text. Both pointers may be null.
// The output is decoded as UTF-8, so this does not suit raw audio.
QString run(const QString& program, const QStringList& args, int* exitCode, QString* errorOutput) {
    QProcess p;
    p.start(program, args);
    // The wait also returns false when the program could not be started, so a missing tool and one
    // that exceeds 120 seconds look alike: exit code -1 and empty text, with errorOutput left
    // untouched.
    if (!p.waitForFinished(120000)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (errorOutput)
        *errorOutput = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool haveTool(const char* name) {
    return !QStandardPaths::findExecutable(QString::fromUtf8(name)).isEmpty();
}

// The import itself is the test: Python exits with 0 if it succeeds. The interpreter is the same
// fixed path the tag readers use, so the answer holds for them.
bool haveMutagen() {
    int code = -1;
    run(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QStringLiteral("import mutagen")}, &code);
    return code == 0;
}

// Describes the first audio stream. Other streams are skipped, such as a cover picture, which
// ffprobe lists as video. Without an audio stream, ok is never set.
Probe probe(const QString& path) {
    Probe out;
    const QString json =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
             QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path});
    const QJsonObject root = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    for (const QJsonValue& v : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value(QStringLiteral("codec_type")).toString() != QLatin1String("audio"))
            continue;
        out.ok = true;
        out.container = format.value(QStringLiteral("format_name")).toString();
        out.codec = s.value(QStringLiteral("codec_name")).toString();
        out.sampleFormat = s.value(QStringLiteral("sample_fmt")).toString();
        // ffprobe writes some numbers as JSON strings and others as numbers. "44100" needs
        // toString() first, because toInt() on a string value gives 0; channels can be read
        // directly.
        out.sampleRate = s.value(QStringLiteral("sample_rate")).toString().toInt();
        out.channels = s.value(QStringLiteral("channels")).toInt();
        out.bitsPerSample = s.value(QStringLiteral("bits_per_sample")).toInt();
        out.bitsPerRawSample = s.value(QStringLiteral("bits_per_raw_sample")).toString().toInt();
        out.formatBitRate = format.value(QStringLiteral("bit_rate")).toString().toInt();
        QString d = s.value(QStringLiteral("duration")).toString();
        // Some containers give no duration for the stream itself; the one for the whole file is
        // used then.
        if (d.isEmpty())
            d = format.value(QStringLiteral("duration")).toString();
        out.durationS = d.toDouble();
        out.formatTags = format.value(QStringLiteral("tags")).toObject();
        break;
    }
    return out;
}

double decodedSeconds(const QString& path) {
    // Decoded to mono float at the file's own rate: samples / rate is the length.
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
             QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:a:0"),
             QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ac"),
             QStringLiteral("1"), QStringLiteral("-")});
    p.waitForFinished(120000);
    const QByteArray pcm = p.readAllStandardOutput();
    const Probe pr = probe(path);
    // No readable audio stream means no rate to divide by, and the length is given as 0.
    if (pr.sampleRate <= 0)
        return 0;
    // Each mono float sample takes 4 bytes: 352800 bytes are 88200 samples, which is 2 seconds at
    // 44100 Hz.
    return double(pcm.size()) / 4.0 / pr.sampleRate;
}

// Frame values come from mutagen, but frame order is taken from the file's bytes, since the parsed
// tag is a collection keyed by frame and not a record of the layout.
Id3 readId3(const QString& path) {
    // The raw literal passes \0 on to Python as an escape; a real zero byte would end the C string
    // early. The walk starts after the 10-byte tag header and reads sizes as plain 32-bit numbers,
    // as ID3v2.3 stores them: a 20-byte frame at 10 puts the next at 40. Four zero bytes mark
    // padding and end it.
    static const char* script = R"(
import sys, json, mutagen.id3 as id3
try:
    t = id3.ID3(sys.argv[1], translate=False)
except id3.ID3NoHeaderError:
    print(json.dumps({"present": False})); sys.exit(0)
out = {"present": True, "version": t.version[1], "order": [], "texts": {}}
with open(sys.argv[1], "rb") as f:
    raw = f.read(10 + t.size)
pos = 10
while pos + 10 <= len(raw):
    fid = raw[pos:pos + 4]
    if fid == b"\0\0\0\0": break
    size = int.from_bytes(raw[pos + 4:pos + 8], "big")
    out["order"].append(fid.decode("latin-1"))
    pos += 10 + size
out["txxx"] = {}
for f in t.values():
    if f.FrameID == "TXXX":
        out["txxx"][f.desc] = str(f.text[0]) if f.text else ""
    elif f.FrameID.startswith("T"):
        out["texts"][f.FrameID] = str(f.text[0]) if f.text else ""
    elif f.FrameID == "APIC":
        out["pic"] = {"type": int(f.type), "desc": f.desc, "mime": f.mime, "data": f.data.hex()}
print(json.dumps(out))
)";
    Id3 out;
    const QString json = run(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"), QString::fromUtf8(script), path});
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    out.present = o.value(QStringLiteral("present")).toBool();
    out.majorVersion = o.value(QStringLiteral("version")).toInt();
    for (const QJsonValue& v : o.value(QStringLiteral("order")).toArray())
        out.frameOrder << v.toString();
    out.texts = o.value(QStringLiteral("texts")).toObject();
    out.userTexts = o.value(QStringLiteral("txxx")).toObject();
    const QJsonObject pic = o.value(QStringLiteral("pic")).toObject();
    // Without an APIC frame the script writes no "pic" entry, and the picture fields stay as they
    // were constructed.
    if (!pic.isEmpty()) {
        out.pictureType = pic.value(QStringLiteral("type")).toInt();
        out.pictureDescription = pic.value(QStringLiteral("desc")).toString();
        out.pictureMime = pic.value(QStringLiteral("mime")).toString();
        out.pictureBytes =
            QByteArray::fromHex(pic.value(QStringLiteral("data")).toString().toLatin1());
    }
    return out;
}

// Covers the formats mutagen.File() recognises. Keys are turned to upper case so that lookups do
// not depend on how a writer spelled them, and just the first value of each key is kept.
FileTags readFileTags(const QString& path) {
    // Pictures come from two places: base64 blocks stored as a tag, and the file object's own
    // picture list. JSON cannot carry bytes, so binary values arrive as hex text, and comparisons
    // have to expect that.
    static const char* script = R"(
import sys, json, base64, mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
out = {"present": False, "values": {}, "pictures": []}
if f is not None and f.tags is not None:
    out["present"] = True
    for k, v in f.tags.items():
        v = v if isinstance(v, list) else [v]
        first = v[0] if v else ""
        key = k.upper()
        if key == "METADATA_BLOCK_PICTURE":
            out["pictures"].append(Picture(base64.b64decode(first)).data.hex())
        elif isinstance(first, (bytes, bytearray)):
            out["values"][key] = first.hex()
        else:
            out["values"][key] = str(first)
pics = getattr(f, "pictures", None) or []
out["pictures"] += [p.data.hex() for p in pics]
print(json.dumps(out))
)";
    FileTags out;
    const QString json = run(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"), QString::fromUtf8(script), path});
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    out.present = o.value(QStringLiteral("present")).toBool();
    out.values = o.value(QStringLiteral("values")).toObject();
    const QJsonArray pictures = o.value(QStringLiteral("pictures")).toArray();
    // Counts every picture found, but keeps the bytes of the first one alone.
    out.pictures = int(pictures.size());
    if (!pictures.isEmpty())
        out.firstPicture = QByteArray::fromHex(pictures[0].toString().toLatin1());
    return out;
}

// Draws one 32x32 frame of ffmpeg's test pattern. The extension of path decides the image format,
// and an existing file is overwritten.
bool makePicture(const QString& path) {
    int code = -1;
    run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
         QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=32x32:rate=1"), QStringLiteral("-frames:v"),
         QStringLiteral("1"), path},
        &code);
    return code == 0 && QFile::exists(path);
}

} // namespace wavelot::testing
