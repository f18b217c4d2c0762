#include "EncoderSettings.h"

namespace wavelot {

bool EncoderSettings::SetFormat(int code) {
    switch (code) {
    case FormatWav:
    case FormatMp3:
    case FormatWma:
    case FormatOggVorbis:
    case FormatAac:
    case FormatAcm:
    case FormatAiff:
    case FormatAu:
        m_format = code;
        return true;
    default:
        return false;
    }
}

} // namespace wavelot
