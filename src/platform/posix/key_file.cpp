#include "platform/posix/key_file.h"

#include "platform/platform.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brimvale::platform::posix {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string& what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

fs::path homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return pw->pw_dir;
    throw std::runtime_error("cannot find the home folder for the protection key");
}

// Each missing folder on the way is made owner-only: the key's folder must
// not be listable by others, and parents we create belong to the user too.
void makeFolders(const fs::path& folder)
{
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            fail("cannot create " + partial.string(), errno);
    }
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool readAll(int fd, std::uint8_t* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A folder that others may write to lets them swap the key under us. Our
// own folder with a careless mode (a restored backup, a chmod) is repaired;
// anyone else's is refused.
void checkFolder(const fs::path& folder)
{
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0)
        fail("cannot open " + folder.string(), errno);
    struct stat st {};
    if (::fstat(dir.fd, &st) != 0)
        fail("cannot inspect " + folder.string(), errno);
    if (st.st_uid != ::geteuid())
        throw std::runtime_error("the folder of the protection key " + folder.string() +
                                 " must belong to this user");
    if ((st.st_mode & 022) != 0 && ::fchmod(dir.fd, st.st_mode & 07755) != 0)
        fail("cannot make " + folder.string() + " writable by this user alone", errno);
}

} // namespace

void initSodium()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = ::sodium_init() >= 0; });
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

fs::path protectKeyPath()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path base = (xdg && *xdg == '/') ? fs::path(xdg) : homeFolder() / ".local" / "share";
    return base / "BrimvaleLauncher" / "protect.key";
}

std::optional<Key> readKey()
{
    const fs::path path = protectKeyPath();
    std::error_code ignored;
    if (fs::exists(path.parent_path(), ignored))
        checkFolder(path.parent_path());
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("cannot open the protection key " + path.string(), errno);
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        fail("cannot inspect the protection key " + path.string(), errno);
    // One planted by someone else protects nothing; our own that others may
    // read gets its mode back (the folder above is ours and closed by now).
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        throw std::runtime_error("the protection key " + path.string() + " must be a file of this user");
    if ((st.st_mode & 077) != 0 && ::fchmod(file.fd, 0600) != 0)
        fail("cannot make the protection key " + path.string() + " readable by this user alone", errno);
    Key key;
    if (st.st_size != static_cast<off_t>(key.size()) || !readAll(file.fd, key.data(), key.size()))
        throw std::runtime_error("the protection key " + path.string() + " is not 32 bytes long");
    return key;
}

Key readOrCreateKey()
{
    initSodium();
    if (auto key = readKey())
        return *key;
    const fs::path path = protectKeyPath();
    makeFolders(path.parent_path());
    checkFolder(path.parent_path());
    Key key;
    randombytes_buf(key.data(), key.size());
    // Never replaces a key: when another process got there first, the
    // loser adopts the winner's key below.
    try {
        createFileSafely(path, key, FileAccess::OwnerOnly);
    } catch (...) {
        sodium_memzero(key.data(), key.size());
        throw;
    }
    sodium_memzero(key.data(), key.size());
    if (auto key = readKey())
        return *key;
    throw std::runtime_error("the protection key " + path.string() + " vanished");
}

} // namespace brimvale::platform::posix
