// flock() belongs to the open file, so the kernel lets go of it when the
// holder's last descriptor closes, at its end at the latest. The descriptor
// is close-on-exec: a program the holder starts must not keep the lock.
#include "platform/exclusive_file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brimvale::platform {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(int error, const std::string& what, const fs::path& path)
{
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

int openForLocking(const fs::path& path)
{
    const int flags = O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(path.c_str(), O_RDWR | flags, 0600);
    // A file that came back read-only can still be locked, only not written.
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_RDONLY | flags, 0600);
    if (fd < 0)
        fail(errno, "cannot open the lock file", path);
    return fd;
}

// True when `path` still names the file open as `fd`: a holder removes the
// file before it lets go, so a lock won on a removed file is no lock.
bool stillNamed(int fd, const fs::path& path)
{
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0)
        fail(errno, "cannot look at the lock file", path);
    if (::stat(path.c_str(), &named) != 0) {
        if (errno == ENOENT)
            return false;
        fail(errno, "cannot look at the lock file", path);
    }
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

ExclusiveFileLock::~ExclusiveFileLock()
{
    unlock();
}

bool ExclusiveFileLock::tryLock(const fs::path& path)
{
    if (isLocked())
        return true;
    // Each pass that finds the file replaced saw another process take and
    // release it in between. Without end it would be no live holder's doing
    // (a file system that names files oddly): no reason to hold back.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openForLocking(path);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return false;
            fail(error, "cannot lock", path);
        }
        bool named = false;
        try {
            named = stillNamed(fd, path);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (named) {
            m_path = path;
            m_native = fd;
            return true;
        }
        ::close(fd);
    }
    fail(EAGAIN, "cannot lock", path);
}

bool ExclusiveFileLock::isLocked() const
{
    return m_native >= 0;
}

void ExclusiveFileLock::unlock()
{
    if (!isLocked())
        return;
    // Removed while still locked, so whoever opens the path from now on makes
    // a new file; one who opened the old file sees it gone once it locks it.
    // A failed removal leaves a file that locks like any other.
    ::unlink(m_path.c_str());
    ::close(static_cast<int>(m_native));
    m_native = -1;
    m_path.clear();
}

void ExclusiveFileLock::write(std::string_view text)
{
    if (!isLocked())
        throw std::system_error(EBADF, std::generic_category(), "cannot write a lock file not held");
    const int fd = static_cast<int>(m_native);
    if (::ftruncate(fd, 0) != 0)
        fail(errno, "cannot write", m_path);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO, "cannot write", m_path);
        done += std::size_t(n);
    }
}

std::optional<std::string> ExclusiveFileLock::read(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[256];
    // A lock file holds a line; more is not a holder's.
    while (text.size() < 4096) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return text;
}

} // namespace brimvale::platform
