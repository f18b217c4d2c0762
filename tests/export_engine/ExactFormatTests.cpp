// The formats whose framing could shift or lengthen a track, proven with independent readers:
// WMA lines up with the WAV of the same row, compressed WAV ends within a block of its row and
// says so in its header, MP3 carries LAME's own header and decodes to the row's length in
// ffmpeg and in mpg123.

#include "AcmCodecs.h"
#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "ExportFixtures.h"
#include "Exporter.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <sys/resource.h>

using namespace wavelot;
using namespace exportfx;

namespace {

/// A sound no shift can pass for another: noise with its high end rolled off (so that the
/// lossy codecs keep most of it), on the 16-bit grid, a different stream on each channel.
std::vector<float> makeNoise(int channels, int64_t frames) {
    std::vector<float> out(size_t(frames) * size_t(channels));
    uint32_t seed = 12345;
    std::vector<double> low(size_t(channels), 0.0);
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double white = double(seed >> 8) / double(1u << 24) * 2 - 1;
            double& l = low[size_t(c)];
            l += 0.25 * (white - l);
            out[size_t(i) * size_t(channels) + size_t(c)] =
                float(std::lround(l * 0.9 * 32767) / 32768.0);
        }
    }
    return out;
}

ExportOutcome exportTrack(const LoadedSound& sound, int format, std::array<int, 3> props, int rate,
                          int channels, int startMs, int endMs, const QString& path,
                          const QByteArray& leadingBytes = {}) {
    ExportRequest r;
    r.leadingBytes = leadingBytes;
    r.sampleRate = rate;
    r.channels = channels;
    r.startMs = startMs;
    r.endMs = endMs;
    r.path = path;
    r.encoder.format = format;
    for (int n = 1; n <= 3; ++n)
        r.encoder.properties[size_t(format)][size_t(n)] = props[size_t(n - 1)];
    std::atomic<bool> cancel{false};
    return exportRange(sound, r, {}, cancel);
}

/// The samples a row holds at `outRate`, as the exporter counts them.
int64_t rowSamples(int startMs, int endMs, int inRate, int outRate) {
    const int64_t frames = int64_t(endMs) * inRate / 1000 - int64_t(startMs) * inRate / 1000;
    return std::llround(double(frames) * outRate / inRate);
}

/// The first channel of interleaved samples.
std::vector<float> firstChannel(const std::vector<float>& samples, int channels) {
    std::vector<float> out(samples.size() / size_t(channels));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = samples[i * size_t(channels)];
    return out;
}

/// The shift of `b` against `a` (b[i + lag] is a[i]) within +-maxLag, by cross-correlation
/// over `a`'s first `window` samples from `from` on.
int bestLag(const std::vector<float>& a, const std::vector<float>& b, int from, int window,
            int maxLag) {
    double best = -1e300;
    int bestAt = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0;
        for (int i = from; i < from + window; ++i) {
            const int j = i + lag;
            if (i < int(a.size()) && j >= 0 && j < int(b.size()))
                sum += double(a[size_t(i)]) * b[size_t(j)];
        }
        if (sum > best) {
            best = sum;
            bestAt = lag;
        }
    }
    return bestAt;
}

// --- WMA ---

struct WmaCase {
    int rate;
    int bitRate;
    int startMs, endMs;
};

TEST(WmaAlignment, EveryTrackLinesUpWithTheWavOfItsRow) {
    if (!haveTools() || !haveEncoder(QStringLiteral("wmav2")))
        GTEST_SKIP() << "ffmpeg with the wmav2 encoder is not installed";
    constexpr int SourceRate = 44100;
    const auto sound = makeSound(SourceRate, 2, makeNoise(2, SourceRate * 6));
    // A row at the sound's very start (nothing before it to prime with), rows inside, a row
    // at its end; the dialog's two WMA shapes: 128 kbit/s at 44,100 Hz, 32 kbit/s at 22,050.
    const WmaCase cases[] = {
        {44100, 128000, 0, 1800}, {44100, 128000, 1500, 3300}, {44100, 128000, 3300, 6000},
        {22050, 32000, 0, 1800},  {22050, 32000, 1537, 3311},  {48000, 128000, 2000, 4000},
    };
    for (const WmaCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.startMs << " to " << c.endMs);
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("t.wav"));
        const QString wma = dir.filePath(QStringLiteral("t.wma"));
        ASSERT_EQ(
            exportTrack(*sound, FormatWav, {1, 0, 0}, c.rate, 2, c.startMs, c.endMs, wav).error, 0);
        const ExportOutcome o =
            exportTrack(*sound, FormatWma, {1, c.bitRate, 0}, c.rate, 2, c.startMs, c.endMs, wma);
        ASSERT_EQ(o.error, 0) << o.message.toStdString();
        const std::vector<float> a = firstChannel(decodeWithFfmpeg(wav, 2), 2);
        const std::vector<float> b = firstChannel(decodeWithFfmpeg(wma, 2), 2);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        const int window = c.rate / 4;
        // At the start, where a late or early track shows, and in the middle.
        EXPECT_NEAR(bestLag(a, b, 0, window, 3000), 0, 44) << "at the start";
        EXPECT_NEAR(bestLag(a, b, int(a.size()) / 2, window, 3000), 0, 44) << "in the middle";
        // The end: the track's last sample is there, and at most the rest of the encoder's
        // last frame (2,048 samples at 44,100 Hz) of silence follows it.
        const int frame = c.rate > 22050 ? 2048 : 1024;
        EXPECT_GE(b.size(), a.size());
        EXPECT_LE(b.size(), a.size() + size_t(frame));
    }
}

// --- compressed WAV ---

/// What a RIFF/WAVE file's own chunks say, read by Python's struct, not by FFmpeg.
struct WavHeader {
    int formatTag = 0, channels = 0, rate = 0, byteRate = 0, blockAlign = 0;
    int samplesPerBlock = 0; ///< from the format's extra bytes (IMA and MS ADPCM)
    int64_t fact = -1;       ///< -1: no fact chunk
    int64_t dataBytes = -1;
};

WavHeader readWavHeader(const QString& path) {
    static const QString script = QStringLiteral(R"(
import json, struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[:4] == b'RIFF' and d[8:12] == b'WAVE'
out = {}
p = 12
while p + 8 <= len(d):
    cid, size = d[p:p+4], struct.unpack('<I', d[p+4:p+8])[0]
    body = d[p+8:p+8+size]
    if cid == b'fmt ':
        tag, ch, rate, bps, align, bits = struct.unpack('<HHIIHH', body[:16])
        out.update(tag=tag, channels=ch, rate=rate, byteRate=bps, blockAlign=align)
        if len(body) >= 20:
            out['samplesPerBlock'] = struct.unpack('<H', body[18:20])[0]
    elif cid == b'fact':
        out['fact'] = struct.unpack('<I', body[:4])[0]
    elif cid == b'data':
        out['data'] = size
    p += 8 + size + (size & 1)
print(json.dumps(out))
)");
    bool ok = false;
    const QJsonObject o = QJsonDocument::fromJson(python(script, {path}, &ok)).object();
    WavHeader h;
    if (!ok)
        return h;
    h.formatTag = o.value(QStringLiteral("tag")).toInt();
    h.channels = o.value(QStringLiteral("channels")).toInt();
    h.rate = o.value(QStringLiteral("rate")).toInt();
    h.byteRate = o.value(QStringLiteral("byteRate")).toInt();
    h.blockAlign = o.value(QStringLiteral("blockAlign")).toInt();
    h.samplesPerBlock = o.value(QStringLiteral("samplesPerBlock")).toInt();
    h.fact = o.contains(QStringLiteral("fact"))
                 ? int64_t(o.value(QStringLiteral("fact")).toDouble())
                 : -1;
    h.dataBytes = int64_t(o.value(QStringLiteral("data")).toDouble(-1));
    return h;
}

TEST(AdpcmWav, BlocksAreTheClassicSizesAndTheHeaderGivesTheTrueLength) {
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    constexpr int SourceRate = 44100;
    constexpr int StartMs = 500, EndMs = 2300; // a row of 1.8 s
    const auto sound = makeSound(SourceRate, 2, makeSamples(SourceRate, 2, SourceRate * 3));
    const std::vector<AcmCodec>& codecs = acmCodecs();
    struct Codec {
        const char* encoder;
        int formatTag;
    };
    for (const Codec codec : {Codec{"adpcm_ima_wav", 0x11}, Codec{"adpcm_ms", 0x02}}) {
        int position = -1;
        for (size_t i = 0; i < codecs.size(); ++i)
            if (codecs[i].encoder == codec.encoder)
                position = int(i);
        ASSERT_GE(position, 0) << codec.encoder;
        for (int rate : {8000, 11025, 22050, 44100}) {
            for (int channels : {1, 2}) {
                SCOPED_TRACE(testing::Message()
                             << codec.encoder << " " << rate << " Hz, " << channels << " ch");
                const AcmFormatChoice chosen = chooseAcmFormat(position, rate, channels);
                ASSERT_GE(chosen.format, 0) << chosen.message;
                QTemporaryDir dir;
                const QString path = dir.filePath(QStringLiteral("t.wav"));
                const ExportOutcome o = exportTrack(*sound, FormatAcm, {position, chosen.format, 0},
                                                    0, 0, StartMs, EndMs, path);
                ASSERT_EQ(o.error, 0) << o.message.toStdString();

                const WavHeader h = readWavHeader(path);
                EXPECT_EQ(h.formatTag, codec.formatTag);
                EXPECT_EQ(h.rate, rate);
                EXPECT_EQ(h.channels, channels);
                // 256 bytes a channel up to 11,025 Hz, 512 at 22,050, 1,024 at 44,100.
                const int perChannel = rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024;
                EXPECT_EQ(h.blockAlign, perChannel * channels);
                ASSERT_GT(h.samplesPerBlock, 0);
                const int64_t row = rowSamples(StartMs, EndMs, SourceRate, rate);
                EXPECT_EQ(h.fact, row);
                const int64_t blocks = (row + h.samplesPerBlock - 1) / h.samplesPerBlock;
                EXPECT_EQ(h.dataBytes, blocks * h.blockAlign);
                // The byte rate is what the blocks hold per second, to the byte.
                const double dataRate = double(h.blockAlign) * rate / h.samplesPerBlock;
                EXPECT_NEAR(h.byteRate, dataRate, 1.0);

                const std::vector<float> decoded = decodeWithFfmpeg(path, channels);
                const int64_t frames = int64_t(decoded.size()) / channels;
                EXPECT_GE(frames, row);
                EXPECT_LT(frames, row + h.samplesPerBlock);
                // At most 63 ms past the row, whatever the rate.
                EXPECT_LE(double(frames - row) / rate * 1000, 63.2);
            }
        }
    }
}

TEST(AdpcmWav, AFormatIsPickedByRateAndChannelsOrTheCodecSaysWhatItHolds) {
    const std::vector<AcmCodec>& codecs = acmCodecs();
    for (size_t ci = 0; ci < codecs.size(); ++ci) {
        const AcmCodec& codec = codecs[ci];
        for (size_t fi = 0; fi < codec.formats.size(); ++fi) {
            const AcmFormat& f = codec.formats[fi];
            const AcmFormatChoice c = chooseAcmFormat(int(ci), f.sampleRate, f.channels);
            ASSERT_GE(c.format, 0) << codec.name << " " << f.name;
            const AcmFormat& picked = codec.formats[size_t(c.format)];
            EXPECT_EQ(picked.sampleRate, f.sampleRate);
            EXPECT_EQ(picked.channels, f.channels);
        }
        // Neither constraint: the first format, as the command line's plain "--as acm".
        EXPECT_EQ(chooseAcmFormat(int(ci), 0, 0).format, 0) << codec.name;
    }
    // A rate or channel count the codec does not have: no format, and the message names what
    // the codec holds.
    for (size_t ci = 0; ci < codecs.size(); ++ci) {
        if (codecs[ci].encoder != "libgsm_ms")
            continue;
        const AcmFormatChoice stereo = chooseAcmFormat(int(ci), 8000, 2);
        EXPECT_EQ(stereo.format, -1);
        EXPECT_EQ(stereo.message,
                  "GSM 6.10 has no format of 8,000 Hz Stereo; it holds 8,000 Hz Mono only");
        const AcmFormatChoice fast = chooseAcmFormat(int(ci), 44100, 0);
        EXPECT_EQ(fast.format, -1);
        EXPECT_NE(fast.message.find("44,100 Hz"), std::string::npos) << fast.message;
    }
    // Several bitrates at one rate (MPEG Layer-2): the nearest to the one asked for.
    for (size_t ci = 0; ci < codecs.size(); ++ci) {
        if (codecs[ci].encoder != "mp2")
            continue;
        const AcmFormatChoice c = chooseAcmFormat(int(ci), 44100, 2, 200000);
        ASSERT_GE(c.format, 0) << c.message;
        EXPECT_EQ(codecs[ci].formats[size_t(c.format)].shownBitRate, 192000);
    }
    EXPECT_EQ(chooseAcmFormat(int(codecs.size()), 8000, 1).format, -1);
}

// --- MP3 ---

/// The first frame of an MP3 file and its LAME header, read byte by byte (with the header's
/// CRC-16 computed here) and by mutagen.
QJsonObject readLameHeader(const QString& path) {
    static const QString script = QStringLiteral(R"(
import json, struct, sys
from mutagen.mp3 import MP3, _util
path = sys.argv[1]
d = open(path, 'rb').read()
pos = 0
if d[:3] == b'ID3':
    pos = 10 + ((d[6] & 0x7f) << 21 | (d[7] & 0x7f) << 14 | (d[8] & 0x7f) << 7 | (d[9] & 0x7f))
h = d[pos:pos + 4]
out = {'first': pos, 'sync': h[0] == 0xff and (h[1] & 0xe0) == 0xe0}
version = (h[1] >> 3) & 3  # 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
mono = (h[3] >> 6) & 3 == 3
side = (17 if mono else 32) if version == 3 else (9 if mono else 17)
x = pos + 4 + side
out['tag'] = d[x:x + 4].decode('latin-1')
out['encoder'] = d[x + 120:x + 129].decode('latin-1')
crc = 0
for b in d[pos:x + 154]:
    crc ^= b
    for _ in range(8):
        crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
out['crc'] = crc
out['storedCrc'] = struct.unpack('>H', d[x + 154:x + 156])[0]
b0, b1, b2 = d[x + 141:x + 144]
out['delay'] = (b0 << 4) | (b1 >> 4)
out['padding'] = ((b1 & 0x0f) << 8) | b2
out['samplesPerFrame'] = 1152 if version == 3 else 576
try:
    f = open(path, 'rb')
    f.seek(x)
    xing = _util.XingHeader(f)
    out['frames'] = xing.frames
    if xing.lame_header:
        out['mutagenDelay'] = xing.lame_header.encoder_delay_start
        out['mutagenPadding'] = xing.lame_header.encoder_padding_end
except Exception as e:
    out['mutagenError'] = str(e)
info = MP3(path).info
out['encoderInfo'] = info.encoder_info
out['rate'] = info.sample_rate
print(json.dumps(out))
)");
    bool ok = false;
    const QByteArray out = python(script, {path}, &ok);
    return ok ? QJsonDocument::fromJson(out).object() : QJsonObject();
}

/// Samples of each channel that mpg123 gives back in gapless mode.
int64_t mpg123Samples(const QString& path, int channels) {
    bool ok = false;
    const QByteArray raw =
        run(QStringLiteral("mpg123"),
            {QStringLiteral("--gapless"), QStringLiteral("-q"), QStringLiteral("-s"), path}, &ok);
    return ok ? int64_t(raw.size()) / 2 / channels : -1;
}

struct Mp3Case {
    const char* label;
    std::array<int, 3> props;
    int rate, channels;
    int outRate;
    bool tagged = false;     ///< an ID3v2 tag opens the file, as the MP3 run writes it
    bool lamesHeader = true; ///< false: LAME fits no header in a frame of the bitrate
};

/// An ID3v2.3 tag holding padding alone, `size` bytes after its header.
QByteArray emptyId3Tag(int size) {
    QByteArray tag("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0})
        tag.append(char((size >> shift) & 0x7f));
    tag.append(QByteArray(size, '\0'));
    return tag;
}

TEST(Mp3Header, IsLamesOwnAndGivesTheExactLengthToEveryGaplessDecoder) {
    if (!haveTools() || !haveMutagen())
        GTEST_SKIP() << "ffmpeg/ffprobe or Python's mutagen not installed";
    const bool haveMpg123 = !QStandardPaths::findExecutable(QStringLiteral("mpg123")).isEmpty();
    constexpr int SourceRate = 44100;
    constexpr int StartMs = 500, EndMs = 2300;
    const auto sound = makeSound(SourceRate, 2, makeSamples(SourceRate, 2, SourceRate * 3));
    // The MP3 run's 128 kbit/s (11,025 Hz moves to 16,000 Hz, which carries it), the WAV run's
    // variable bitrate, and 64 kbit/s at 11,025 Hz, which stays there (MPEG-2.5).
    const Mp3Case cases[] = {
        {"cbr128_44100_stereo", {1, 0, 128000}, 44100, 2, 44100},
        {"cbr128_44100_stereo_tagged", {1, 0, 128000}, 44100, 2, 44100, true},
        {"vbr1_22050_mono_tagged", {0, 1, 0}, 22050, 1, 22050, true},
        {"cbr128_44100_mono", {1, 0, 128000}, 44100, 1, 44100},
        {"cbr128_22050_stereo", {1, 0, 128000}, 22050, 2, 22050},
        {"cbr128_11025_stereo", {1, 0, 128000}, 11025, 2, 16000},
        {"cbr64_11025_mono", {1, 0, 64000}, 11025, 1, 11025},
        {"cbr64_11025_stereo", {1, 0, 64000}, 11025, 2, 11025},
        {"vbr1_44100_stereo", {0, 1, 0}, 44100, 2, 44100},
        {"vbr1_22050_mono", {0, 1, 0}, 22050, 1, 22050},
        {"vbr1_11025_stereo", {0, 1, 0}, 11025, 2, 11025},
        // Frames too small for LAME's header: the file still says its delay and padding.
        {"cbr8_22050_mono", {1, 0, 8000}, 22050, 1, 22050, false, false},
        {"cbr32_44100_stereo_tagged", {1, 0, 32000}, 44100, 2, 44100, true, false},
    };
    for (const Mp3Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.mp3"));
        const QByteArray tag = c.tagged ? emptyId3Tag(1024) : QByteArray();
        const ExportOutcome o =
            exportTrack(*sound, FormatMp3, c.props, c.rate, c.channels, StartMs, EndMs, path, tag);
        ASSERT_EQ(o.error, 0) << o.message.toStdString();
        // The tag stays as it was given, and the header is in the frame right after it.
        EXPECT_EQ(readFile(path).left(tag.size()), tag);
        const QJsonObject h = readLameHeader(path);
        ASSERT_FALSE(h.isEmpty());
        EXPECT_EQ(h.value(QStringLiteral("first")).toInt(), tag.size());
        EXPECT_TRUE(h.value(QStringLiteral("sync")).toBool());
        EXPECT_EQ(h.value(QStringLiteral("rate")).toInt(), c.outRate);
        EXPECT_EQ(h.value(QStringLiteral("tag")).toString(),
                  c.props[0] == 1 ? QStringLiteral("Info") : QStringLiteral("Xing"));
        if (c.lamesHeader) {
            EXPECT_EQ(h.value(QStringLiteral("encoder")).toString(), QStringLiteral("LAME3.100"));
            EXPECT_TRUE(h.value(QStringLiteral("encoderInfo"))
                            .toString()
                            .startsWith(QStringLiteral("LAME 3.100")))
                << h.value(QStringLiteral("encoderInfo")).toString().toStdString();
            EXPECT_EQ(h.value(QStringLiteral("storedCrc")).toInt(),
                      h.value(QStringLiteral("crc")).toInt());
        }
        const int delay = h.value(QStringLiteral("delay")).toInt();
        const int padding = h.value(QStringLiteral("padding")).toInt();
        EXPECT_EQ(delay, 576);
        EXPECT_FALSE(h.contains(QStringLiteral("mutagenError")))
            << h.value(QStringLiteral("mutagenError")).toString().toStdString();
        // mutagen reads the delay and padding of a header whose encoder string is LAME's.
        if (c.lamesHeader) {
            EXPECT_EQ(h.value(QStringLiteral("mutagenDelay")).toInt(-1), delay);
            EXPECT_EQ(h.value(QStringLiteral("mutagenPadding")).toInt(-1), padding);
        }
        const int64_t row = rowSamples(StartMs, EndMs, SourceRate, c.outRate);
        // The header's frames hold the delay, the row and the padding, nothing else.
        EXPECT_EQ(int64_t(h.value(QStringLiteral("frames")).toInt()) *
                      h.value(QStringLiteral("samplesPerFrame")).toInt(),
                  delay + row + padding);

        const int64_t ffmpegSamples =
            int64_t(decodeWithFfmpeg(path, c.channels).size()) / c.channels;
        EXPECT_EQ(ffmpegSamples, row) << "ffmpeg";
        if (haveMpg123) {
            EXPECT_EQ(mpg123Samples(path, c.channels), row) << "mpg123 --gapless";
        }
    }
    if (!haveMpg123)
        GTEST_SKIP() << "mpg123 not installed: the gapless lengths were read by ffmpeg alone";
}

} // namespace

namespace {

// Rows shorter than one frame or block of the codec: the header still gives their length.
TEST(ShortRows, KeepTheirLengthInEveryExactFormat) {
    if (!haveTools() || !haveMutagen())
        GTEST_SKIP() << "ffmpeg/ffprobe or Python's mutagen not installed";
    constexpr int SourceRate = 44100;
    const auto sound = makeSound(SourceRate, 2, makeNoise(2, SourceRate));
    int ima = -1;
    for (size_t i = 0; i < acmCodecs().size(); ++i)
        if (acmCodecs()[i].encoder == "adpcm_ima_wav")
            ima = int(i);
    ASSERT_GE(ima, 0);
    const int imaFormat = chooseAcmFormat(ima, 8000, 1).format;
    ASSERT_GE(imaFormat, 0);
    for (const int lengthMs : {1, 20, 70}) {
        SCOPED_TRACE(testing::Message() << lengthMs << " ms");
        const int startMs = 300, endMs = 300 + lengthMs;
        QTemporaryDir dir;
        const QString mp3 = dir.filePath(QStringLiteral("t.mp3"));
        ASSERT_EQ(
            exportTrack(*sound, FormatMp3, {1, 0, 128000}, 44100, 2, startMs, endMs, mp3).error, 0);
        EXPECT_EQ(int64_t(decodeWithFfmpeg(mp3, 2).size()) / 2,
                  rowSamples(startMs, endMs, SourceRate, 44100));
        const QJsonObject h = readLameHeader(mp3);
        EXPECT_EQ(h.value(QStringLiteral("storedCrc")).toInt(),
                  h.value(QStringLiteral("crc")).toInt());

        const QString wav = dir.filePath(QStringLiteral("t.wav"));
        ASSERT_EQ(
            exportTrack(*sound, FormatAcm, {ima, imaFormat, 0}, 0, 0, startMs, endMs, wav).error,
            0);
        EXPECT_EQ(readWavHeader(wav).fact, rowSamples(startMs, endMs, SourceRate, 8000));

        if (haveEncoder(QStringLiteral("wmav2"))) {
            const QString wma = dir.filePath(QStringLiteral("t.wma"));
            ASSERT_EQ(
                exportTrack(*sound, FormatWma, {1, 128000, 0}, 44100, 2, startMs, endMs, wma).error,
                0);
            const int64_t frames = int64_t(decodeWithFfmpeg(wma, 2).size()) / 2;
            const int64_t row = rowSamples(startMs, endMs, SourceRate, 44100);
            EXPECT_GE(frames, row);
            EXPECT_LE(frames, row + 2048);
        }
    }
}

} // namespace

namespace {

// LAME's frames and its header go through the file's own writes: a full disk is told as
// one, when the header goes back over the first frame (a file that fits the I/O buffer) or
// in the middle of the frames (8 s at 128 kbit/s is 128 KB).
TEST(Mp3Header, AFullDiskWhileLameWritesGivesItsCodeAndLeavesNothing) {
    constexpr int SourceRate = 44100;
    const auto sound = makeSound(SourceRate, 2, makeNoise(2, SourceRate * 8));
    for (const rlim_t limit : {rlim_t(2000), rlim_t(90000)}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.mp3"));
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const ExportOutcome o =
            exportTrack(*sound, FormatMp3, {1, 0, 128000}, 44100, 2, 0, 8000, path);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(o.error, ErrDiskFull) << o.message.toStdString();
        EXPECT_TRUE(folderEntries(dir.path()).isEmpty())
            << folderEntries(dir.path()).join(' ').toStdString();
    }
}

} // namespace
