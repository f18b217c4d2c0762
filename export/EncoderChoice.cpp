/*
 * Turns an export dialog's choices into the encoder's output format and numbered properties. One
 * fixed order of ten formats ties the list texts to the format codes, so a position in one table
 * is valid in the other. applyEncoderSettings selects the format first, then writes that format's
 * own properties and returns the frequency and channels for the export call. Nothing is kept
 * between calls: the settings object passed in carries the result.
 */
#include "EncoderChoice.h"

#include "EncoderSettings.h"

#include <array>

namespace wavelot {

namespace {
// Must stay in the same order as the texts in outputFormatTexts: position 3 is FormatOggVorbis
// here and "OGG Vorbis" there. A new format needs an entry in both.
constexpr std::array<int, 10> FormatCodes{FormatWav,  FormatMp3, FormatWma,  FormatOggVorbis,
                                          FormatAac,  FormatAcm, FormatAiff, FormatAu,
                                          FormatFlac, FormatOpus};

// Any depth other than 8 or 32 gets the 16-bit code, so 24 gives 1 just as 16 does.
int wavBitsCode(int bits) {
    return bits == 8 ? 0 : bits == 32 ? 3 : 1;
}
// AIFF numbers its depths differently from WAV: 16 gives 2 and 32 gives 4, so the two helpers
// can't be swapped.
int aiffBitsCode(int bits) {
    return bits == 8 ? 0 : bits == 32 ? 4 : 2;
}
} // namespace

const QStringList& outputFormatTexts() {
    static const QStringList texts{QStringLiteral("Microsoft WAV"),
                                   QStringLiteral("MP3"),
                                   QStringLiteral("Windows Media Audio (WMA)"),
                                   QStringLiteral("OGG Vorbis"),
                                   QStringLiteral("AAC/MP4"),
                                   QStringLiteral("ACM codec"),
                                   QStringLiteral("Apple/SGI AIFF"),
                                   QStringLiteral("Sun/NeXT AU"),
                                   QStringLiteral("FLAC"),
                                   QStringLiteral("Opus")};
    return texts;
}

int formatCodeAt(int position) {
    // A combo box with nothing selected reports -1, which ends up here as WAV.
    if (position < 0 || position >= int(FormatCodes.size()))
        return FormatWav;
    return FormatCodes[std::size_t(position)];
}

int formatPosition(int formatCode) {
    for (std::size_t i = 0; i < FormatCodes.size(); ++i)
        if (FormatCodes[i] == formatCode)
            return int(i);
    return -1;
}

QString extensionForFormat(int formatCode) {
    switch (formatCode) {
    case FormatMp3:
        return QStringLiteral(".mp3");
    case FormatWma:
        return QStringLiteral(".wma");
    case FormatOggVorbis:
        return QStringLiteral(".ogg");
    case FormatAac:
        return QStringLiteral(".m4a");
    case FormatAiff:
        return QStringLiteral(".aiff");
    case FormatAu:
        return QStringLiteral(".au");
    case FormatFlac:
        return QStringLiteral(".flac");
    case FormatOpus:
        return QStringLiteral(".opus");
    default: // WAV, and WAV holding an ACM codec
        return QStringLiteral(".wav");
    }
}

// Only the chosen format's properties are written; those of the other formats keep whatever they
// held before.
ExportShape applyEncoderSettings(EncoderSettings& settings, const EncoderChoice& choice) {
    ExportShape shape{choice.frequency, choice.channels};
    settings.SetOutputFormat(choice.formatCode);
    switch (choice.formatCode) {
    case FormatWav:
        settings.WavSettings().SetProperty(1, wavBitsCode(choice.bits));
        break;
    case FormatMp3:
        if (choice.mp3Run) {
            settings.Mp3Settings().SetProperty(1, 1);
            settings.Mp3Settings().SetProperty(3, choice.mp3BitrateBps);
        } else {
            settings.Mp3Settings().SetProperty(1, 0);
            settings.Mp3Settings().SetProperty(2, 1);
        }
        break;
    case FormatWma:
        settings.WmaSettings().SetProperty(1, 1);
        settings.WmaSettings().SetProperty(
            2, choice.frequency == 48000 || choice.frequency == 44100 ? 128000 : 32000);
        break;
    case FormatOggVorbis:
        settings.OggSettings().SetProperty(1, 0);
        settings.OggSettings().SetProperty(2, 5);
        break;
    case FormatAac:
        settings.AacSettings().SetProperty(1, 0);
        settings.AacSettings().SetProperty(2, 100);
        break;
    case FormatAcm:
        settings.AcmSettings().SetProperty(3, 0);
        settings.AcmSettings().SetProperty(1, choice.acmCodec);
        settings.AcmSettings().SetProperty(2, choice.acmCodecFormat);
        // Drops the frequency and channels copied in at the top.
        shape = {0, 0};
        break;
    case FormatAiff:
        settings.AiffSettings().SetProperty(1, aiffBitsCode(choice.bits));
        break;
    // AU shares WAV's depth codes, not AIFF's.
    case FormatAu:
        settings.AuSettings().SetProperty(1, wavBitsCode(choice.bits));
        break;
    case FormatFlac:
        // 16 bits, or 24 when more than 16 are chosen; compression level 5, FLAC's own default.
        settings.FlacSettings().SetProperty(1, choice.bits > 16 ? 2 : 1);
        settings.FlacSettings().SetProperty(2, choice.flacLevel);
        break;
    case FormatOpus:
        settings.OpusSettings().SetProperty(1, choice.bitrateBps);
        break;
    default:
        break;
    }
    return shape;
}

int mp3BitrateFromText(const QString& text) {
    bool ok = false;
    // toInt takes the whole text or nothing: " 192000 " gives 192000, while "192 kbps" or a number
    // too large for an int gives 128000.
    const int v = text.trimmed().toInt(&ok);
    return ok && v > 0 ? v : 128000;
}

} // namespace wavelot
