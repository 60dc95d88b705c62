// POSIX detached start: the child runs on its own (own session, no handles
// of ours, default signals), gets our environment and folder, is never our
// zombie, and a failed exec reaches the caller.
#include "platform/platform.h"

#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace platform = brimvale::platform;
namespace fs = std::filesystem;

namespace {

// Polls for a condition the detached child brings about in its own time.
template <typename F> bool eventually(F condition, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Field `n` (1-based) of /proc/<pid>/stat, after the parenthesised name.
long statField(pid_t pid, int n)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= n; ++i)
        rest >> field;
    return std::stol(field);
}

bool gone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

class DetachedProcessTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    fs::path path(const char* name) const { return fs::path(dir_.path().toStdString()) / name; }

private slots:
    void childIsDetachedAndClean()
    {
        // A descriptor without close-on-exec and an ignored SIGTERM: neither may reach the child.
        const int leak = ::open("/dev/zero", O_RDONLY);
        QVERIFY(leak >= 0);
        const auto oldTerm = ::signal(SIGTERM, SIG_IGN);
        const fs::path pidFile = path("pid");
        platform::startDetached("/bin/sh", {"-c", "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 30",
                                            "sh", pidFile.string()});
        ::signal(SIGTERM, oldTerm);
        ::close(leak);

        // Returned without leaving a child of ours behind.
        const int reaped = ::waitpid(-1, nullptr, WNOHANG);
        const int error = errno;
        QCOMPARE(reaped, -1);
        QCOMPARE(error, ECHILD);

        QVERIFY(eventually([&] { return fs::exists(pidFile); }));
        const pid_t pid = std::stoi(readFile(pidFile));
        QVERIFY(::getsid(pid) != ::getsid(0));
        QVERIFY(statField(pid, 4) != ::getpid()); // parent

        // Look once the shell has become `sleep`: before its exec the shell
        // may still hold descriptors of its own redirections.
        const fs::path comm = "/proc/" + std::to_string(pid) + "/comm";
        QVERIFY(eventually([&] { return readFile(comm) == "sleep\n"; }));
        const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
        std::set<std::string> open;
        for (const auto& entry : fs::directory_iterator(fds)) {
            open.insert(entry.path().filename().string());
            if (std::stoi(entry.path().filename().string()) < 3)
                QCOMPARE(fs::read_symlink(entry.path()), fs::path("/dev/null"));
        }
        QCOMPARE(open, (std::set<std::string>{"0", "1", "2"}));

        QCOMPARE(::kill(pid, SIGTERM), 0);
        QVERIFY(eventually([&] { return gone(pid); }));
    }

    void passesArgumentsEnvironmentAndFolder()
    {
        qputenv("BRIMVALE_PROBE", "probe value");
        const fs::path oldFolder = fs::current_path();
        fs::current_path(dir_.path().toStdString());
        const fs::path out = path("args");
        const std::vector<std::string> args{"a b", "", "q\"uo'te", "back\\slash", "ünï", "$HOME"};
        std::vector<std::string> argv{
            "-c", "{ printf '%s\\n' \"$BRIMVALE_PROBE\" \"$(pwd)\" \"$@\"; } > out.tmp; mv out.tmp args",
            "sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        platform::startDetached("sh", argv); // found on PATH
        fs::current_path(oldFolder);
        qunsetenv("BRIMVALE_PROBE");

        QVERIFY(eventually([&] { return fs::exists(out); }));
        std::string expected = "probe value\n" + dir_.path().toStdString() + "\n";
        for (const auto& a : args)
            expected += a + "\n";
        QCOMPARE(readFile(out), expected);
    }

    void execFailureReachesCaller_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("error");
        QTest::newRow("missing") << "/nonexistent/brimvale-nothing" << ENOENT;
        QTest::newRow("not executable") << "NOEXEC" << EACCES;
    }
    void execFailureReachesCaller()
    {
        QFETCH(QString, program);
        QFETCH(int, error);
        fs::path target = program.toStdString();
        if (program == "NOEXEC") {
            target = path("plain.txt");
            std::ofstream(target) << "not a program\n";
        }
        try {
            platform::startDetached(target, {});
            QFAIL("no error reported");
        } catch (const std::system_error& e) {
            QCOMPARE(e.code().value(), error);
        }
        QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1); // nothing left to reap
    }
};

QTEST_GUILESS_MAIN(DetachedProcessTest)
#include "tst_detached_process.moc"
