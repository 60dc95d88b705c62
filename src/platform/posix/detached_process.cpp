// Detached start on POSIX: double fork, so the child is reparented at once and
// never lingers as our zombie; setsid, so it leaves our session and survives
// the launcher's end. A close-on-exec pipe carries an exec failure back.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include <algorithm>
#include <string_view>

extern char** environ;

namespace brimvale::platform {
namespace {

// Only async-signal-safe calls from here on: the parent may have threads.
[[noreturn]] void reportAndExit(int pipeFd, int error)
{
    while (::write(pipeFd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// The script's lock travels as this descriptor (see platform.h).
constexpr int lockFd = 9;

// Closes every descriptor from 3 up except `keep` and `keepAlso` (-1: none).
void closeOtherFds(int keep, int keepAlso)
{
    int kept[2] = {keep, keepAlso};
    if (kept[1] >= 0 && kept[1] < kept[0])
        std::swap(kept[0], kept[1]);
    unsigned from = 3;
    bool closed = true;
    for (int fd : kept) {
        if (fd < 0)
            continue;
        if (static_cast<unsigned>(fd) > from)
            closed = closed && ::close_range(from, static_cast<unsigned>(fd) - 1, 0) == 0;
        from = std::max(from, static_cast<unsigned>(fd) + 1);
    }
    if (closed && ::close_range(from, UINT_MAX, 0) == 0)
        return;
    // Kernels before 5.9 lack close_range.
    long limit = ::sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536)
        limit = 65536;
    for (int fd = 3; fd < limit; ++fd)
        if (fd != keep && fd != keepAlso)
            ::close(fd);
}

[[noreturn]] void becomeProgram(char* const argv[], char* const envp[], int pipeFd, int heldLock)
{
    // A parent started without standard handles may have got the pipe as
    // 0, 1 or 2, and the lock may sit where the pipe or stdio must go; move
    // both out of the way first.
    if (pipeFd < 3 || pipeFd == lockFd) {
        const int moved = ::fcntl(pipeFd, F_DUPFD_CLOEXEC, lockFd + 1);
        if (moved < 0)
            reportAndExit(pipeFd, errno);
        pipeFd = moved;
    }
    if (heldLock >= 0 && heldLock != lockFd) {
        // dup2 clears close-on-exec: the interpreter keeps the lock.
        if (::dup2(heldLock, lockFd) < 0)
            reportAndExit(pipeFd, errno);
        heldLock = lockFd;
    } else if (heldLock == lockFd) {
        ::fcntl(lockFd, F_SETFD, 0);
    }
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0)
        reportAndExit(pipeFd, errno);
    for (int fd = 0; fd < 3; ++fd)
        if (::dup2(devNull, fd) < 0)
            reportAndExit(pipeFd, errno);
    if (devNull > 2 && devNull != heldLock)
        ::close(devNull);
    closeOtherFds(pipeFd, heldLock);

    // Ignored signals and the blocked mask survive exec; the child gets a clean slate.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        ::signal(sig, SIG_DFL);

    if (envp)
        ::execve(argv[0], argv, envp);
    else
        ::execvp(argv[0], argv);
    reportAndExit(pipeFd, errno);
}

// Double fork with `argv` (and `envp`, when given, with argv[0] a full path);
// `heldLock`, when not -1, becomes the program's descriptor 9.
void spawnDetached(const std::vector<std::string>& strings, std::vector<std::string>* environment,
                   int heldLock)
{
    // Everything the children need is built before fork: no allocation after it.
    std::vector<char*> argv;
    for (const auto& s : strings)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment) {
        for (auto& s : *environment)
            envp.push_back(s.data());
        envp.push_back(nullptr);
    }

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot create a pipe");

    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw std::system_error(error, std::generic_category(), "cannot fork");
    }
    if (middle == 0) {
        ::close(pipeFds[0]);
        if (::setsid() < 0)
            reportAndExit(pipeFds[1], errno);
        const pid_t child = ::fork();
        if (child < 0)
            reportAndExit(pipeFds[1], errno);
        if (child == 0)
            becomeProgram(argv.data(), environment ? envp.data() : nullptr, pipeFds[1], heldLock);
        ::_exit(0);
    }

    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file without data means exec succeeded (the pipe closed on exec).
    int childError = 0;
    ssize_t got;
    while ((got = ::read(pipeFds[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    ::close(pipeFds[0]);
    if (got > 0)
        throw std::system_error(childError, std::generic_category(), "cannot start " + strings.front());
}

// An open descriptor on `path` and whether its exclusive lock was taken.
struct LockProbe {
    int fd = -1;
    bool locked = false;
};

LockProbe tryLock(const std::filesystem::path& path, int operation)
{
    LockProbe probe;
    probe.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe.fd < 0)
        return probe;
    int result;
    while ((result = ::flock(probe.fd, operation | LOCK_NB)) != 0 && errno == EINTR) {
    }
    probe.locked = result == 0;
    return probe;
}

} // namespace

void startDetached(const std::filesystem::path& program, const std::vector<std::string>& args)
{
    std::vector<std::string> strings{program.string()};
    strings.insert(strings.end(), args.begin(), args.end());
    spawnDetached(strings, nullptr, -1);
}

void startCommandScript(const std::filesystem::path& script, const Environment& extra)
{
    // Locked before the start, so there is no moment in which the script is
    // on its way but looks idle; our descriptor goes once the child has its copy.
    const LockProbe lock = tryLock(script, LOCK_EX);
    if (lock.fd < 0 || !lock.locked) {
        const int error = lock.fd < 0 ? errno : EWOULDBLOCK;
        if (lock.fd >= 0)
            ::close(lock.fd);
        throw std::system_error(error, std::generic_category(), "cannot lock " + script.string());
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const auto replaced = [&](const auto& variable) { return text.starts_with(variable.first + "="); };
        if (std::none_of(extra.begin(), extra.end(), replaced))
            environment.emplace_back(text);
    }
    for (const auto& [name, value] : extra)
        environment.push_back(name + "=" + value);
    try {
        spawnDetached({"/bin/sh", script.string()}, &environment, lock.fd);
    } catch (...) {
        ::close(lock.fd);
        throw;
    }
    ::close(lock.fd);
}

bool commandScriptRunning(const std::filesystem::path& script)
{
    // A shared lock is refused only while someone holds the exclusive one.
    const LockProbe probe = tryLock(script, LOCK_SH);
    if (probe.fd < 0)
        return false;
    ::close(probe.fd);
    return !probe.locked;
}

bool executableReplaced()
{
    // /proc/self/exe names the image we run; the kernel marks it
    // " (deleted)" once that file is gone, renamed over included.
    std::error_code error;
    const std::string image = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error)
        return false;
    if (image.ends_with(" (deleted)"))
        return true;
    struct stat running {};
    struct stat installed {};
    if (::stat("/proc/self/exe", &running) != 0 || ::stat(image.c_str(), &installed) != 0)
        return false;
    return installed.st_dev != running.st_dev || installed.st_ino != running.st_ino;
}

} // namespace brimvale::platform
