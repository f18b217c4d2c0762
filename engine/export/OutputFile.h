#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace wavelot {

/// The file an export writes. Where the file system allows it the file has no name at all
/// until it is complete (O_TMPFILE), so that even a killed process leaves nothing behind;
/// elsewhere it is created as ".name.XXXXXX.part" in the target's folder. commit() gives it
/// the target's name; until then nothing of that name changes, and destroying an uncommitted
/// file removes it. Writes and seeks go straight to the descriptor, so the first failure's
/// errno is kept for the report.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Creates the file beside `target` (a path in the system's encoding); false with error()
    /// set when the folder does not take it.
    bool create(const std::string& target);
    /// Writes all of `data`; false (and error() set) when the disk refused some of it.
    bool write(const uint8_t* data, int size);
    /// lseek; -1 on failure. `whence` SEEK_SET/SEEK_CUR/SEEK_END.
    int64_t seek(int64_t offset, int whence);
    int64_t size() const;
    /// Makes the file the target, flushed to the disk first. A name that is taken (a file, a
    /// symbolic link, anything) is an EEXIST failure unless `replace`; a replaced file's
    /// permissions carry over to the new one. False with error() set.
    bool commit(bool replace);
    /// Removes the unfinished file (also done by the destructor when not committed).
    void discard();

    /// errno of the first failure, 0 when none.
    int error() const { return m_errno; }
    /// The unfinished file's name; empty while it has none (O_TMPFILE).
    const std::string& temporaryPath() const { return m_temp; }
    /// The descriptor, for code that finishes the file in place (tags); -1 when closed.
    int descriptor() const { return m_fd; }

private:
    int fail(int e) {
        if (m_errno == 0)
            m_errno = e;
        return e;
    }
    /// Tries hidden names beside the target (".name.XXXXXX.part") until `make` takes one (it
    /// answers 0, or the errno; EEXIST tries the next name); the name goes to m_temp.
    bool takeFreshName(const std::function<int(const std::string&)>& make);
    bool createNamed();
    /// Links the unnamed file to a new hidden name in the folder; false with error() set.
    bool nameUnnamed();
    bool closeDescriptor();
    int m_fd = -1;
    int m_errno = 0;
    bool m_unnamed = false;
    std::string m_target;
    std::string m_folder; ///< ends in "/" or is empty
    std::string m_name;   ///< the target's name, cut for the temporary one
    std::string m_temp;
};

/// True when `error` (an errno) means the disk or the file-size limit is full.
bool isDiskFullError(int error);

/// What an errno from creating or writing a file means, in plain words ("permission denied",
/// "the name is longer than the file system allows", ...).
std::string fileErrorCause(int error);

} // namespace wavelot
