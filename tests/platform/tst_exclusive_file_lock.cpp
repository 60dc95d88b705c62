// The system's own file lock: a taker in this process or another is kept out
// while the holder lives, a killed holder frees it at once (even when a
// program it started runs on), a file that is merely there is no lock, a
// release removes the file without ever leaving two holders, and a path
// where no lock can be made is an error rather than "held".
#include "platform/exclusive_file_lock.h"
#include "platform/platform.h"

#include <QtTest>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace platform = brimvale::platform;
namespace fs = std::filesystem;
using platform::ExclusiveFileLock;

namespace {

// A child process that holds the lock until it is killed.
class Holder final {
public:
    Holder(const fs::path& path, const QStringList& program)
    {
        m_process.start(BRIMVALE_LOCK_HOLDER, QStringList{QString::fromStdString(path.string())} + program);
    }
    ~Holder()
    {
        kill();
        if (m_child > 0)
            ::kill(m_child, SIGKILL);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // True once it reports the lock taken.
    bool holds()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return false;
        }
        const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
        if (words.size() != 2 || words[0] != "held")
            return false;
        m_child = words[1].toInt();
        return true;
    }

    void kill()
    {
        m_process.kill(); // SIGKILL: nothing of ours runs on the way out
        m_process.waitForFinished(10000);
    }

    qint64 pid() const { return m_process.processId(); }
    pid_t child() const { return m_child; }

private:
    QProcess m_process;
    pid_t m_child = 0;
};

std::string note(qint64 pid)
{
    return std::to_string(pid) + "\n";
}

void leave(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace

class TestExclusiveFileLock final : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    fs::path path(const char* name) const { return fs::path(m_dir.path().toStdString()) / name; }

private slots:
    void keepsOthersOutUntilReleased_data();
    void keepsOthersOutUntilReleased();
    void leftFileIsNoLock_data();
    void leftFileIsNoLock();
    void releaseRemovesTheFile();
    void concurrentTakersNeverShare();
    void unusablePathIsAnError_data();
    void unusablePathIsAnError();
};

enum HeldBy { ThisProcess, KilledChild, KilledChildWithProgram };

void TestExclusiveFileLock::keepsOthersOutUntilReleased_data()
{
    QTest::addColumn<int>("heldBy");
    QTest::newRow("another lock of this process, unlocked") << int(ThisProcess);
    QTest::newRow("another process, killed") << int(KilledChild);
    // The program must not have inherited the lock with a descriptor.
    QTest::newRow("another process, killed, a program it started runs on") << int(KilledChildWithProgram);
}

void TestExclusiveFileLock::keepsOthersOutUntilReleased()
{
    QFETCH(int, heldBy);
    const fs::path lockPath = path("guard.lock");
    ExclusiveFileLock own;
    std::unique_ptr<Holder> child;
    qint64 holderPid = 0;
    if (heldBy == ThisProcess) {
        QVERIFY(own.tryLock(lockPath));
        own.write(note(platform::currentProcessId()));
        holderPid = platform::currentProcessId();
    } else {
        const QStringList program =
            heldBy == KilledChildWithProgram ? QStringList{"/bin/sleep", "60"} : QStringList{};
        child = std::make_unique<Holder>(lockPath, program);
        QVERIFY(child->holds());
        holderPid = child->pid();
    }

    ExclusiveFileLock other;
    QVERIFY(!other.tryLock(lockPath));
    QVERIFY(!other.isLocked());
    QVERIFY(!other.tryLock(lockPath)); // asking again changes nothing
    QCOMPARE(ExclusiveFileLock::read(lockPath), std::optional(note(holderPid)));

    if (heldBy == ThisProcess)
        own.unlock();
    else
        child->kill();
    if (heldBy == KilledChildWithProgram)
        QCOMPARE(::kill(child->child(), 0), 0); // still running
    // Free at once: no waiting, no age.
    QVERIFY(other.tryLock(lockPath));
    QVERIFY(other.isLocked());
}

void TestExclusiveFileLock::leftFileIsNoLock_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    // This process's id, on another machine: an id says nothing of a lock.
    QTest::newRow("another machine's launcher's note")
        << QByteArray::number(qint64(::getpid())) + "\nbrimvale-launcher\nbrimvale-elsewhere\n";
}

void TestExclusiveFileLock::leftFileIsNoLock()
{
    QFETCH(QByteArray, content);
    const fs::path lockPath = path("left.lock");
    leave(lockPath, content.toStdString());
    ExclusiveFileLock lock;
    QVERIFY(lock.tryLock(lockPath));
    // The holder's note replaces what was there, all of it.
    lock.write("7\n");
    QCOMPARE(ExclusiveFileLock::read(lockPath), std::optional<std::string>("7\n"));
}

void TestExclusiveFileLock::releaseRemovesTheFile()
{
    const fs::path lockPath = path("removed.lock");
    {
        ExclusiveFileLock lock;
        QVERIFY(lock.tryLock(lockPath));
        QVERIFY(fs::exists(lockPath));
        lock.unlock();
        QVERIFY(!fs::exists(lockPath));
        QVERIFY(!lock.isLocked());
        QVERIFY(lock.tryLock(lockPath));
    }
    QVERIFY(!fs::exists(lockPath));
    QCOMPARE(ExclusiveFileLock::read(lockPath), std::nullopt);
}

void TestExclusiveFileLock::concurrentTakersNeverShare()
{
    // Each release removes the file while others have it open and are about
    // to lock it; one of them locking the removed file while another makes
    // a new one would be two holders.
    const fs::path lockPath = path("contended.lock");
    std::atomic<int> holders = 0;
    std::atomic<int> taken = 0;
    std::atomic<bool> shared = false;
    std::atomic<bool> failed = false;
    std::vector<std::thread> takers;
    for (int t = 0; t < 4; ++t) {
        takers.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                ExclusiveFileLock lock;
                try {
                    if (!lock.tryLock(lockPath))
                        continue;
                } catch (const std::system_error&) {
                    failed = true;
                    continue;
                }
                if (holders.fetch_add(1) != 0)
                    shared = true;
                ++taken;
                std::this_thread::yield();
                holders.fetch_sub(1);
            }
        });
    }
    for (auto& taker : takers)
        taker.join();
    QVERIFY(!shared);
    QVERIFY(!failed);
    QVERIFY(taken > 0);
    QVERIFY(!fs::exists(lockPath));
}

void TestExclusiveFileLock::unusablePathIsAnError_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("folder missing") << "missing/guard.lock";
    QTest::newRow("a folder") << "folder";
}

void TestExclusiveFileLock::unusablePathIsAnError()
{
    // Callers go on after an error but hold back after "held": no such path
    // may answer "held".
    QFETCH(QString, name);
    fs::create_directory(path("folder"));
    ExclusiveFileLock lock;
    QVERIFY_THROWS_EXCEPTION(std::system_error, lock.tryLock(path(qPrintable(name))));
    QVERIFY(!lock.isLocked());
}

QTEST_GUILESS_MAIN(TestExclusiveFileLock)
#include "tst_exclusive_file_lock.moc"
