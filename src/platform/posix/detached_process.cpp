// Detached start on POSIX: double fork, so the child is reparented at once and
// never lingers as our zombie; setsid, so it leaves our session and survives
// the launcher's end. A close-on-exec pipe carries an exec failure back.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace brimvale::platform {
namespace {

// Only async-signal-safe calls from here on: the parent may have threads.
[[noreturn]] void reportAndExit(int pipeFd, int error)
{
    while (::write(pipeFd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

void closeOtherFds(int keep)
{
    const bool lowClosed = keep == 3 || ::close_range(3, static_cast<unsigned>(keep) - 1, 0) == 0;
    if (lowClosed && ::close_range(static_cast<unsigned>(keep) + 1, UINT_MAX, 0) == 0)
        return;
    // Kernels before 5.9 lack close_range.
    long limit = ::sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536)
        limit = 65536;
    for (int fd = 3; fd < limit; ++fd)
        if (fd != keep)
            ::close(fd);
}

[[noreturn]] void becomeProgram(char* const argv[], int pipeFd)
{
    // A parent started without standard handles may have got the pipe as
    // 0, 1 or 2; move it out of the way before those are replaced.
    if (pipeFd < 3) {
        const int moved = ::fcntl(pipeFd, F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            reportAndExit(pipeFd, errno);
        pipeFd = moved;
    }
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0)
        reportAndExit(pipeFd, errno);
    for (int fd = 0; fd < 3; ++fd)
        if (::dup2(devNull, fd) < 0)
            reportAndExit(pipeFd, errno);
    if (devNull > 2)
        ::close(devNull);
    closeOtherFds(pipeFd);

    // Ignored signals and the blocked mask survive exec; the child gets a clean slate.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        ::signal(sig, SIG_DFL);

    ::execvp(argv[0], argv);
    reportAndExit(pipeFd, errno);
}

}  // namespace

void startDetached(const std::filesystem::path& program, const std::vector<std::string>& args)
{
    // Everything the children need is built before fork: no allocation after it.
    std::vector<std::string> strings;
    strings.reserve(args.size() + 1);
    strings.push_back(program.string());
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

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
            becomeProgram(argv.data(), pipeFds[1]);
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
        throw std::system_error(childError, std::generic_category(),
                                "cannot start " + program.string());
}

}  // namespace brimvale::platform
