// A lock the operating system holds for the process that took it and lets go
// of when that process ends, however it ends: "held" always means a live
// process of this machine holds it. A file that merely exists, left by a
// killed process or brought along with a profile from another machine, is
// no lock. POSIX: flock on the file; Windows: LockFileEx.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::platform {

class ExclusiveFileLock final {
public:
    ExclusiveFileLock() = default;
    // Releases the lock if it is held.
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    // Takes the lock on `path`, making the file when it is missing. True when
    // taken (or held by this object already), false while another holder,
    // in this process or another, has it. Throws std::system_error when the
    // file cannot be made or opened or the system refuses the lock.
    bool tryLock(const std::filesystem::path& path);

    bool isLocked() const;

    // Removes the file and lets go of the lock; nothing when not held. A
    // process that takes the same path afterwards, or at the same moment,
    // locks a file of its own: two holders never share one.
    void unlock();

    // Replaces the held file's content with `text` (e.g. the holder's process
    // id, for those it keeps out). Throws std::system_error when it cannot.
    void write(std::string_view text);

    // The content a holder wrote into the lock file at `path`, read without
    // taking the lock; nullopt when there is no such file or it cannot be
    // read.
    static std::optional<std::string> read(const std::filesystem::path& path);

private:
    std::filesystem::path m_path;
    // A descriptor (POSIX) or a HANDLE (Windows); -1 is neither.
    std::intptr_t m_native = -1;
};

} // namespace brimvale::platform
