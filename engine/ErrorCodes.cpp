#include "ErrorCodes.h"

namespace wavelot {

QString errorMeaning(int code) {
    switch (code) {
    case ErrNone:
        return QStringLiteral("no error");
    case ErrNotSupportedYet:
        return QStringLiteral("not supported yet");
    case ErrFileNotFound:
        return QStringLiteral("file not found");
    case ErrFileUnreadable:
        return QStringLiteral("file cannot be read");
    case ErrFileEmpty:
        return QStringLiteral("file is empty");
    case ErrNotAudio:
        return QStringLiteral("not a sound file");
    case ErrNoAudioStream:
        return QStringLiteral("no audio stream in the file");
    case ErrCodecUnavailable:
        return QStringLiteral("audio codec cannot be decoded");
    case ErrDecodeFailed:
        return QStringLiteral("decoding failed");
    case ErrNoSound:
        return QStringLiteral("no sound loaded");
    case ErrInvalidArgument:
        return QStringLiteral("invalid argument");
    case ErrCancelled:
        return QStringLiteral("cancelled");
    case ErrStorage:
        return QStringLiteral("sound storage failed");
    case ErrCdaShortcut:
        return QStringLiteral("CD track shortcut holds no audio");
    case ErrBusy:
        return QStringLiteral("engine busy");
    case ErrNoDevice:
        return QStringLiteral("no such playback device");
    case ErrCannotCreate:
        return QStringLiteral("the file cannot be created");
    case ErrDiskFull:
        return QStringLiteral("the disk is full");
    case ErrInvalidRange:
        return QStringLiteral("invalid range");
    case ErrEncoderSettings:
        return QStringLiteral("the encoder refused the settings");
    case ErrTagWrite:
        return QStringLiteral("the tag could not be written");
    case ErrNotAnImage:
        return QStringLiteral("the picture is not an image");
    default:
        return QStringLiteral("unknown error");
    }
}

} // namespace wavelot
