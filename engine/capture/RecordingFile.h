#pragma once

#include "Recorder.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace wavelot {

/// How a file operation went.
struct FileOutcome {
    /// Full: the disk (or the size the system allows a file) is full; Limit: the format holds
    /// no more (a WAV file's 4 GB).
    enum class Kind { Ok, Full, Limit, Failed };
    Kind kind = Kind::Ok;
    /// What went wrong, as the user reads it ("No space left on device").
    QString message;
    bool ok() const { return kind == Kind::Ok; }

    static FileOutcome fromErrno(int error);
    static FileOutcome failed(const QString& message) { return {Kind::Failed, message}; }
};

/// The file of a take, written as the sound arrives, whole on disk at every sync().
///
/// The file is created new under its final name (a take is the only copy of the sound, so it
/// exists from the first second) and never replaces a file. After a failed write, nothing more
/// is written, and finish() leaves a whole file of the frames that reached the disk.
class RecordingFile {
public:
    virtual ~RecordingFile() = default;

    /// Creates `path` (never over an existing file, never through a symbolic link); null with
    /// `error` set when it cannot.
    static std::unique_ptr<RecordingFile> create(RecordingKind kind, const QString& path,
                                                 int sampleRate, int bits, int channels,
                                                 FileOutcome& error);

    /// Appends interleaved frames, each sample an integer of the file's bits.
    virtual FileOutcome write(const int32_t* frames, int64_t count) = 0;
    /// Makes what was written whole and on disk (headers brought up to date, data synced).
    virtual FileOutcome sync() = 0;
    /// Completes the file with its first `keepFrames` frames, or all of them for a negative
    /// value (a FLAC file keeps up to one encoder block more: it ends on a frame). `framesInFile`
    /// is what the file holds afterwards, also when a write failed before.
    virtual FileOutcome finish(int64_t keepFrames, int64_t& framesInFile) = 0;
    /// Frames handed to write() so far.
    virtual int64_t framesWritten() const = 0;
};

std::unique_ptr<RecordingFile> makeWavFile(int fd, int sampleRate, int bits, int channels,
                                           FileOutcome& error);
std::unique_ptr<RecordingFile> makeFlacFile(int fd, int sampleRate, int bits, int channels,
                                            FileOutcome& error);

} // namespace wavelot
