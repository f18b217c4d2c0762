#pragma once

#include <QObject>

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
};

/// The engine's encoder settings: the output format code the exporter writes, and the
/// per-format options the export dialogs set.
class EncoderSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    int Format() const { return m_format; }
    /// Sets the output format code; codes outside the table are refused (false).
    bool SetFormat(int code);

private:
    int m_format = FormatWav;
};

} // namespace wavelot
