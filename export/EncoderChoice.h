#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace wavelot {

class EncoderSettings;

/// The export dialogs' output-format list, in list order: the texts shown and the engine's
/// format code of each position.
const QStringList& outputFormatTexts();
/// The format code of a list position (0 to 9); the WAV code for any other position.
int formatCodeAt(int position);
/// The list position of a format code; -1 for a code the list does not hold.
int formatPosition(int formatCode);

/// The file extension a format is written with: ".wav" for WAV and for WAV holding an ACM
/// codec, ".mp3", ".wma", ".ogg", ".m4a" for AAC in MP4, ".aiff", ".au", ".flac", ".opus".
QString extensionForFormat(int formatCode);

/// What an export dialog has chosen, as the runs hand it to the engine's encoder settings.
struct EncoderChoice {
    int formatCode = 1;
    int frequency = 44100;
    int channels = 2;
    int bits = 16; ///< 8, 16 or 32: WAV, AIFF and AU; FLAC: 16, or 24 for anything above 16
    int16_t acmCodec = 0;
    int16_t acmCodecFormat = 0;
    /// The MP3 run sets MP3 to a constant bitrate; the WAV run leaves MP3 on its defaults.
    bool mp3Run = false;
    int mp3BitrateBps = 128000; ///< MP3 run only
    int bitrateBps = 128000;    ///< Opus
    int flacLevel = 5;          ///< FLAC compression level, 0 to 8
};

/// Frequency and channels to pass to ExportRange; 0 and 0 for the "ACM codec" format, whose
/// chosen codec format decides them.
struct ExportShape {
    int frequency = 0;
    int channels = 0;
};

/// Sets the output format, then that format's numbered properties exactly as the export runs
/// do (for example WAV property 1 = the bits code, WMA property 2 = 128000 at 48000 and 44100
/// Hz and 32000 below). A setting the engine refuses leaves its previous value in force.
ExportShape applyEncoderSettings(EncoderSettings& settings, const EncoderChoice& choice);

/// The bitrate the MP3 run sends for the dialog's numeric bitrate text: the number, or the
/// dialog's 128000 bit/s when the text holds no positive number (a typed text that matches no
/// entry of the list).
int mp3BitrateFromText(const QString& text);

} // namespace wavelot
