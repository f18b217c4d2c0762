/*
 * Keeps the export choices in one EncoderConfig: the EncoderSettings constructor gives each
 * per-format object a reference to it, so a property set through any of them shows up at once in
 * what config() returns. The codec lists are the exception, as they live in the ACM settings
 * object and stay empty until EnumerateAcmCodecs runs.
 */
#include "EncoderSettings.h"

#include "AcmCodecs.h"
#include "Mp3Tables.h"

namespace wavelot {

int EncoderConfig::property(int formatCode, int n) const {
    // The table has 12 rows, so code 12 or n = 4 answers 0 instead of reading past the end.
    if (formatCode < 0 || formatCode >= int(properties.size()) || n < 1 || n >= PropertyCount)
        return 0;
    return properties[formatCode][n];
}

FormatSettings::FormatSettings(int formatCode, EncoderConfig& config, QObject* parent)
    : QObject(parent), m_code(formatCode), m_config(config) {}

int FormatSettings::Property(int n) const {
    return m_config.property(m_code, n);
}

bool FormatSettings::SetProperty(int n, int value) {
    if (n < 1 || n >= EncoderConfig::PropertyCount)
        return false;
    m_config.properties[m_code][n] = value;
    return true;
}

// Inside this class the accessors Mp3Settings() and AcmSettings() hide the types of the same name,
// hence the `class` keyword in those two `new` expressions.
EncoderSettings::EncoderSettings(QObject* parent)
    : QObject(parent), m_wav(new FormatSettings(FormatWav, m_config, this)),
      m_mp3(new class Mp3Settings(FormatMp3, m_config, this)),
      m_wma(new FormatSettings(FormatWma, m_config, this)),
      m_ogg(new FormatSettings(FormatOggVorbis, m_config, this)),
      m_aac(new FormatSettings(FormatAac, m_config, this)),
      m_acm(new class AcmSettings(FormatAcm, m_config, this)),
      m_aiff(new FormatSettings(FormatAiff, m_config, this)),
      m_au(new FormatSettings(FormatAu, m_config, this)),
      m_flac(new FormatSettings(FormatFlac, m_config, this)),
      m_opus(new FormatSettings(FormatOpus, m_config, this)) {}

bool EncoderSettings::SetOutputFormat(int code) {
    switch (code) {
    case FormatWav:
    case FormatMp3:
    case FormatWma:
    case FormatOggVorbis:
    case FormatAac:
    case FormatAcm:
    case FormatAiff:
    case FormatAu:
    case FormatFlac:
    case FormatOpus:
        m_config.format = code;
        return true;
    // Code 5 falls in a gap of the numbering and lands here like any unknown code; the format
    // chosen before stays in force.
    default:
        return false;
    }
}

int Mp3Settings::Mp3BitrateCount(int sampleRate) const {
    return int(mp3Bitrates(sampleRate).size());
}
int Mp3Settings::Mp3BitrateAt(int sampleRate, int position) const {
    const std::vector<int> rates = mp3Bitrates(sampleRate);
    return position >= 0 && position < int(rates.size()) ? rates[size_t(position)] : 0;
}
void AcmSettings::EnumerateAcmCodecs() {
    // Without this, a second enumeration would list every codec twice. Codec and format indexes
    // refer to the latest run.
    m_codecs.clear();
    for (const AcmCodec& found : acmCodecs()) {
        Codec codec;
        codec.name = QString::fromStdString(found.name);
        codec.encoder = QString::fromStdString(found.encoder);
        for (const AcmFormat& f : found.formats)
            codec.formats.push_back(
                {QString::fromStdString(f.name), f.sampleRate, f.channels, f.shownBitRate});
        m_codecs.push_back(std::move(codec));
    }
}
int AcmSettings::AcmCodecCount() const {
    return int(m_codecs.size());
}
QString AcmSettings::AcmCodecName(int codec) const {
    return codec >= 0 && codec < AcmCodecCount() ? m_codecs[size_t(codec)].name : QString();
}
int AcmSettings::AcmFormatCount(int codec) const {
    return codec >= 0 && codec < AcmCodecCount() ? int(m_codecs[size_t(codec)].formats.size()) : 0;
}
QString AcmSettings::AcmFormatName(int codec, int format) const {
    // AcmFormatCount answers 0 for a codec index out of range, so this one test guards both
    // subscripts below.
    if (format < 0 || format >= AcmFormatCount(codec))
        return QString();
    return m_codecs[size_t(codec)].formats[size_t(format)].name;
}

} // namespace wavelot
