#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <vector>

namespace wavelot {

/// Output format codes of the encoder settings.
enum OutputFormat : int {
    FormatWav = 1,
    FormatMp3 = 2,
    FormatWma = 3,
    FormatOggVorbis = 4,
    FormatAac = 6,
    FormatAcm = 7,
    FormatAiff = 8,
    FormatAu = 9,
    FormatFlac = 10,
    FormatOpus = 11,
};

/// What the exporter needs to know of the encoder settings: the format code and every
/// format's numbered properties, copied so that it can be handed to another thread.
struct EncoderConfig {
    static constexpr int PropertyCount = 4; ///< properties are numbered 1 to 3
    int format = FormatWav;
    /// properties[code][n]: property n of the format with that code (index 0 unused).
    std::array<std::array<int, PropertyCount>, 12> properties{};

    int property(int formatCode, int n) const;
};

/// The settings of one output format: numbered whole-number properties as the export dialogs
/// set them. What each number means for each format is written in engine/export/README.md.
class FormatSettings : public QObject {
    Q_OBJECT
public:
    FormatSettings(int formatCode, EncoderConfig& config, QObject* parent);

    /// 0 for a property never set; properties outside 1..3 answer 0.
    int Property(int n) const;
    /// Properties outside 1..3 are refused (false).
    bool SetProperty(int n, int value);

protected:
    int m_code;
    EncoderConfig& m_config;
};

/// MP3 settings, with LAME's own bitrate tables for the sample rates.
class Mp3Settings : public FormatSettings {
    Q_OBJECT
public:
    using FormatSettings::FormatSettings;
    /// How many bitrates LAME offers for `sampleRate` (0 for a rate MP3 cannot carry).
    int Mp3BitrateCount(int sampleRate) const;
    /// The bitrate at `position` (from 0) in bit/s, lowest first; 0 outside the list.
    int Mp3BitrateAt(int sampleRate, int position) const;
};

/// Settings of the "ACM codec" format: a WAV file holding a compressed codec. The codecs are
/// the FFmpeg encoders that the WAV container holds on this system; each codec's formats are
/// the rate / channel combinations it accepts.
class AcmSettings : public FormatSettings {
    Q_OBJECT
public:
    using FormatSettings::FormatSettings;
    /// Finds the codecs (again); the lists below answer from what it found.
    void EnumerateAcmCodecs();
    int AcmCodecCount() const;
    QString AcmCodecName(int codec) const;
    int AcmFormatCount(int codec) const;
    /// A readable name such as "8,000 Hz, Mono, 13 kbit/s".
    QString AcmFormatName(int codec, int format) const;

    struct Format {
        QString name;
        int sampleRate = 0;
        int channels = 0;
        int bitRate = 0;
    };
    struct Codec {
        QString name;    ///< shown in the chooser
        QString encoder; ///< the FFmpeg encoder's name
        std::vector<Format> formats;
    };
    const std::vector<Codec>& codecs() const { return m_codecs; }

private:
    std::vector<Codec> m_codecs;
};

/// The engine's encoder settings: the output format code the exporter writes, and the
/// per-format settings the export dialogs set.
class EncoderSettings : public QObject {
    Q_OBJECT
public:
    explicit EncoderSettings(QObject* parent = nullptr);

    int OutputFormat() const { return m_config.format; }
    /// Sets the output format code; codes outside the table are refused (false).
    bool SetOutputFormat(int code);

    FormatSettings& WavSettings() { return *m_wav; }
    class Mp3Settings& Mp3Settings() {
        return *m_mp3;
    }
    FormatSettings& WmaSettings() { return *m_wma; }
    FormatSettings& OggSettings() { return *m_ogg; }
    FormatSettings& AacSettings() { return *m_aac; }
    class AcmSettings& AcmSettings() {
        return *m_acm;
    }
    FormatSettings& AiffSettings() { return *m_aiff; }
    FormatSettings& AuSettings() { return *m_au; }
    FormatSettings& FlacSettings() { return *m_flac; }
    FormatSettings& OpusSettings() { return *m_opus; }

    /// A copy of everything, for the exporter.
    const EncoderConfig& config() const { return m_config; }

private:
    EncoderConfig m_config;
    FormatSettings* m_wav;
    class Mp3Settings* m_mp3;
    FormatSettings* m_wma;
    FormatSettings* m_ogg;
    FormatSettings* m_aac;
    class AcmSettings* m_acm;
    FormatSettings* m_aiff;
    FormatSettings* m_au;
    FormatSettings* m_flac;
    FormatSettings* m_opus;
};

} // namespace wavelot
