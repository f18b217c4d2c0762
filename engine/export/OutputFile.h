#pragma once

#include <cstdint>
#include <string>

namespace wavelot {

/// The file an export writes: created under a temporary name (".name.XXXXXX.part") in the
/// target's folder, renamed to the target when complete. Until commit() nothing of the
/// target's name changes; destroying an uncommitted file removes the temporary one. Writes and
/// seeks go straight to the descriptor, so the first failure's errno is kept for the report.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Creates the temporary file beside `target` (a path in the system's encoding); false
    /// with error() set when the folder does not take it.
    bool create(const std::string& target);
    /// Writes all of `data`; false (and error() set) when the disk refused some of it.
    bool write(const uint8_t* data, int size);
    /// lseek; -1 on failure. `whence` SEEK_SET/SEEK_CUR/SEEK_END.
    int64_t seek(int64_t offset, int whence);
    int64_t size() const;
    /// Makes the file the target: flushed to disk first when it replaces an existing file, so
    /// that the old file is only ever replaced by a complete one. False with error() set.
    bool commit();
    /// Removes the temporary file (also done by the destructor when not committed).
    void discard();

    /// errno of the first failure, 0 when none.
    int error() const { return m_errno; }
    const std::string& temporaryPath() const { return m_temp; }

private:
    int fail(int e) {
        if (m_errno == 0)
            m_errno = e;
        return e;
    }
    int m_fd = -1;
    int m_errno = 0;
    std::string m_target;
    std::string m_temp;
};

/// True when `error` (an errno) means the disk or the file-size limit is full.
bool isDiskFullError(int error);

} // namespace wavelot
