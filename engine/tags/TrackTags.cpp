/*
 * Answers from a fixed list which output format codes carry tags; a code not listed gets false.
 */
#include "TrackTags.h"

#include "EncoderSettings.h"

namespace wavelot {

bool formatHoldsTags(int formatCode) {
    switch (formatCode) {
    case FormatMp3:
    case FormatOggVorbis:
    case FormatOpus:
    case FormatFlac:
    case FormatAac:
    case FormatWma:
    case FormatAiff:
        return true;
    default:
        return false;
    }
}

} // namespace wavelot
