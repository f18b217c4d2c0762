/*
 * Turns engine error codes into English text and sorts them. There are two levels of wording:
 * errorMeaning() gives a short lower-case fragment, and errorReason() gives a full sentence for
 * the user, building it from the fragment when it has no wording of its own. isFileRefusal()
 * answers separately whether a code blames the file itself. All three are plain switches without
 * shared state, and a code they don't list falls to a default instead of failing.
 */
#include "ErrorCodes.h"

namespace wavelot {

// The parameter is an int, so the compiler gives no warning when an enumerator has no case here; a
// new code needs its line added by hand or it reads "unknown error". Keep each text non-empty,
// lower-case and without a full stop, because errorReason() reshapes it.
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
    case ErrFileDamaged:
        return QStringLiteral("the file is damaged");
    case ErrFileExists:
        return QStringLiteral("the file already exists");
    case ErrRateTooLow:
        return QStringLiteral("sample rate below 1000 Hz");
    case ErrTooManyChannels:
        return QStringLiteral("more than 64 channels");
    case ErrNotAnImage:
        return QStringLiteral("the picture is not an image");
    default:
        return QStringLiteral("unknown error");
    }
}

// Only codes whose short meaning would not serve as a user's sentence have a case here; the others
// go through the default.
QString errorReason(int code) {
    switch (code) {
    case ErrFileNotFound:
        return QStringLiteral("There is no file by this name.");
    case ErrFileUnreadable:
        return QStringLiteral("The file cannot be read: it is not a plain file, or reading it "
                              "is not permitted.");
    case ErrFileEmpty:
        return QStringLiteral("The file is empty.");
    case ErrNotAudio:
        return QStringLiteral("This file is not a sound file.");
    case ErrNoAudioStream:
        return QStringLiteral("This file holds no sound that can be read.");
    case ErrCodecUnavailable:
        return QStringLiteral("The sound in this file is stored in a way that cannot be "
                              "decoded here.");
    // The same sentence as for ErrNoAudioStream: the two codes differ only in errorMeaning().
    case ErrDecodeFailed:
        return QStringLiteral("This file holds no sound that can be read.");
    case ErrFileDamaged:
        return QStringLiteral("The file is damaged and cannot be read.");
    case ErrStorage:
        return QStringLiteral("There is not enough memory or disk space to hold the sound.");
    case ErrCdaShortcut:
        return QStringLiteral("A .cda file is only a shortcut to a track on an audio CD and "
                              "holds no sound.");
    case ErrNoSound:
        return QStringLiteral("No sound is loaded.");
    case ErrCancelled:
        return QStringLiteral("The work was stopped.");
    case ErrRateTooLow:
        return QStringLiteral("The file claims a sample rate below 1000 Hz; its header is "
                              "damaged.");
    case ErrTooManyChannels:
        return QStringLiteral("The file claims more than 64 channels; its header is damaged.");
    // Makes a sentence from the short meaning: ErrDiskFull gives "the disk is full", which becomes
    // "The disk is full." An unlisted code such as 99 becomes "Unknown error."
    default: {
        QString meaning = errorMeaning(code);
        // Indexing the first character relies on errorMeaning() never returning an empty string.
        meaning[0] = meaning[0].toUpper();
        return meaning + QLatin1Char('.');
    }
    }
}

// ErrDecodeFailed and ErrStorage are left out, since they arise after the file was accepted. False
// therefore doesn't mean success: ErrNone also gives false.
bool isFileRefusal(int code) {
    switch (code) {
    case ErrFileNotFound:
    case ErrFileUnreadable:
    case ErrFileEmpty:
    case ErrNotAudio:
    case ErrNoAudioStream:
    case ErrCodecUnavailable:
    case ErrCdaShortcut:
    case ErrFileDamaged:
    case ErrRateTooLow:
    case ErrTooManyChannels:
        return true;
    default:
        return false;
    }
}

} // namespace wavelot
