#pragma once

#include <QString>

namespace wavelot {

/// The engine's error codes, answered by ActiveSoundEditor::LastErrorCode() and carried by
/// the done events. 0 is success; every other code has one short meaning (errorMeaning()).
enum EngineError : int {
    ErrNone = 0,
    ErrNotSupportedYet = 1,  ///< the operation is declared but not built yet
    ErrFileNotFound = 2,     ///< no file at the path
    ErrFileUnreadable = 3,   ///< the file exists but cannot be read (permission)
    ErrFileEmpty = 4,        ///< a zero-byte file
    ErrNotAudio = 5,         ///< the content is no format the decoders know
    ErrNoAudioStream = 6,    ///< a known container without any audio stream
    ErrCodecUnavailable = 7, ///< the audio stream's codec cannot be decoded here
    ErrDecodeFailed = 8,     ///< decoding stopped before any sound came out
    ErrNoSound = 9,          ///< the operation needs a loaded sound
    ErrInvalidArgument = 10, ///< an argument outside its range
    ErrCancelled = 11,       ///< the job was cancelled
    ErrStorage = 12,         ///< the sample store (memory or temporary file) failed
    ErrCdaShortcut = 13,     ///< a .cda file is a shortcut to a CD track and holds no audio
    ErrBusy = 14,            ///< another job of the same kind is running
    ErrNoDevice = 15,        ///< no such playback device
    ErrCannotCreate = 16,    ///< the output file cannot be created (folder, name, permission)
    ErrDiskFull = 17,        ///< the disk filled up while the file was written
    ErrInvalidRange = 18,    ///< a range whose end is not after its start, or outside the sound
    ErrEncoderSettings = 19, ///< the encoder refused the settings (rate, channels, bitrate)
    ErrTagWrite = 20,        ///< the tag could not be written into the file
    ErrFileDamaged = 21,     ///< a known format whose header or streams cannot be read
    ErrFileExists = 22,      ///< the output's name is taken and replacing was not asked for
    ErrRateTooLow = 25,      ///< the sound's sample rate is below 1000 Hz
    ErrTooManyChannels = 26, ///< the sound has more than 64 channels
    ErrNotAnImage = 30,      ///< the picture file is no JPEG, PNG, GIF or BMP image
};

/// Short English meaning of an engine error code ("unknown error" for codes not in the table).
QString errorMeaning(int code);

/// What went wrong, in plain words for the user: one sentence, shown on the line after a
/// message that carries the code.
QString errorReason(int code);

/// True for the codes that mean the file itself was refused when it was opened and probed
/// (missing, unreadable, empty, not sound, damaged, a CD shortcut), before any decoding.
bool isFileRefusal(int code);

} // namespace wavelot
