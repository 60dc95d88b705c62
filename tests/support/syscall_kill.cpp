#include "syscall_kill.h"

#include <QEventLoop>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brimvale::test {
namespace {

QByteArray readTracee(pid_t pid, quint64 address, quint64 size)
{
    QByteArray bytes(qsizetype(qMin<quint64>(size, 4096)), '\0');
    iovec local{bytes.data(), size_t(bytes.size())};
    iovec remote{reinterpret_cast<void*>(address), size_t(bytes.size())};
    const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    bytes.truncate(got > 0 ? qsizetype(got) : 0);
    return bytes;
}

void trace(const QStringList& program, int phases, const std::function<int(const QByteArray&)>& phaseOf,
           std::optional<KillPoint> killAt, TracedRun& run)
{
    std::vector<std::string> strings;
    for (const QString& arg : program)
        strings.push_back(QFile::encodeName(arg).toStdString());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    run.phaseCalls = QList<qint64>(phases + 1, 0);

    // LeakSanitizer cannot work under ptrace: in a sanitizer build the traced
    // program would end with its fatal error instead of doing its work.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    if (!asan.contains("detect_leaks=0"))
        qputenv("ASAN_OPTIONS", asan.isEmpty() ? QByteArray("detect_leaks=0") : asan + ":detect_leaks=0");

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        qFatal("runTraced: pipe: %s", strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0)
        qFatal("runTraced: fork: %s", strerror(errno));
    if (pid == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::dup2(out[1], 1);
        ::raise(SIGSTOP);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The output is read as it comes, so a full pipe never blocks the program.
    std::thread reader([&run, fd = out[0]] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                run.output.append(buffer, n);
        ::close(fd);
    });

    int status = 0;
    ::waitpid(pid, &status, 0);
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);

    int phase = 0;
    bool execed = false; // calls before the exec are ours, not the program's
    for (;;) {
        const pid_t thread = ::waitpid(-1, &status, __WALL);
        if (thread < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (thread != pid)
                continue;
            if (WIFEXITED(status))
                run.exitCode = WEXITSTATUS(status);
            break;
        }
        if (!WIFSTOPPED(status))
            continue;
        const int signal = WSTOPSIG(status);
        const int event = status >> 16;
        int pass = 0;
        if (event == PTRACE_EVENT_EXEC) {
            execed = true;
        } else if (signal == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ::ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof info, &info);
            if (execed && info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                // A phase shorter in this run than asked: its end is the point.
                if (!run.killed && killAt &&
                    (phase > killAt->phase ||
                     (phase == killAt->phase && run.phaseCalls[phase] == killAt->call))) {
                    ::kill(pid, SIGKILL);
                    run.killed = true;
                    run.killedBefore = long(info.entry.nr);
                    continue; // never resumed: the call does not run
                }
                ++run.phaseCalls[phase];
                if (info.entry.nr == SYS_write && info.entry.args[0] == 1) {
                    const int next = phaseOf(readTracee(thread, info.entry.args[1], info.entry.args[2]));
                    if (next > phase && next <= phases)
                        phase = next;
                }
            }
        } else if (event == 0 && signal != SIGSTOP && signal != SIGTRAP) {
            pass = signal; // the program's own signal goes on to it
        }
        ::ptrace(PTRACE_SYSCALL, thread, nullptr, reinterpret_cast<void*>(long(pass)));
    }
    while (::waitpid(-1, &status, __WALL | WNOHANG) > 0) {
    }
    reader.join();
}

} // namespace

TracedRun runTraced(const QStringList& program, int phases,
                    const std::function<int(const QByteArray&)>& phaseOf, std::optional<KillPoint> killAt)
{
    TracedRun run;
    // ptrace answers only the thread that started the program: one thread
    // starts, traces and reaps it, and ends this event loop when it is done.
    QEventLoop loop;
    std::thread tracer([&] {
        trace(program, phases, phaseOf, killAt, run);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    tracer.join();
    return run;
}

} // namespace brimvale::test
