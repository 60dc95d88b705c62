// Whole-file writes that either put the complete new content in place or
// leave the old file alone. A buffered write whose flush fails unnoticed is
// how a full disk turns a file into 0 bytes, so every step is checked here.
#include "platform/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brimvale::platform {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(int error, const fs::path& path)
{
    throw std::system_error(error, std::generic_category(), "cannot write " + path.string());
}

void refuseLink(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw std::runtime_error("cannot write " + path.string() +
                                 ": it is a symbolic link, which is left alone");
}

// Removes the temporary file unless it was handed on.
class Temporary final {
public:
    Temporary(const fs::path& target, FileAccess access)
    {
        std::random_device random;
        const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666; // less the umask
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path = target.parent_path() /
                     ("." + target.filename().string() + "." + std::to_string(random()) + ".tmp");
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (m_fd >= 0 || errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            fail(errno, target);
    }
    ~Temporary()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Every byte written, on the device and closed; throws otherwise.
    void fill(std::span<const std::uint8_t> content, const fs::path& target)
    {
        const std::uint8_t* data = content.data();
        std::size_t left = content.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail(n < 0 ? errno : EIO, target);
            data += n;
            left -= std::size_t(n);
        }
        // Delayed allocation may report a full disk only here.
        if (::fsync(m_fd) != 0)
            fail(errno, target);
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            fail(errno, target);
    }

    const fs::path& path() const { return m_path; }
    void handedOn() { m_path.clear(); }

private:
    fs::path m_path;
    int m_fd = -1;
};

// Makes the rename itself durable. Failing here cannot undo the rename, and
// the new content is complete either way, so it is not an error.
void syncFolder(const fs::path& target)
{
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void writeFileSafely(const fs::path& path, std::span<const std::uint8_t> content, FileAccess access)
{
    refuseLink(path);
    Temporary temporary(path, access);
    temporary.fill(content, path);
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        fail(errno, path);
    temporary.handedOn();
    syncFolder(path);
}

bool createFileSafely(const fs::path& path, std::span<const std::uint8_t> content, FileAccess access)
{
    Temporary temporary(path, access);
    temporary.fill(content, path);
    // link() never replaces; the temporary name then goes with `temporary`.
    int result = ::link(temporary.path().c_str(), path.c_str());
    int error = errno;
    if (result != 0 && error != EEXIST) { // file systems without hard links
        result = ::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        error = errno;
        if (result == 0)
            temporary.handedOn();
    }
    if (result != 0 && error == EEXIST)
        return false;
    if (result != 0)
        fail(error, path);
    syncFolder(path);
    return true;
}

} // namespace brimvale::platform
